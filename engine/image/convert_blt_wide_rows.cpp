// The converting blitter's whole-register rows. Each gives exactly the pixels of the fast pair
// or generic conversion it stands in for; the loop is chosen once per call by what the
// processor offers.
#include "image/convert_blt_wide_rows.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image/convert_blt_pixels.h"

namespace convertblt {

namespace {

// ---------------------------------------------------------------- whole-register rows

// The pairs that every picture load meets (24 to 32 bits, 32 to 32 bits adding or dropping
// alpha, 32 bits to 565 and 555) run many pixels per instruction. Each gives exactly the pixels
// of the fast pair or generic conversion it stands in for; orBits holds the bits that path sets
// in every pixel (full alpha, NoneMask). The loop is chosen once per call by what the processor
// offers: portable, SSE2 (every x86-64) or AVX2.

enum WidePair { kWide24To32, kWide32To32, kWide32To565, kWide32To555, kWidePairCount };

inline uint32_t Pack565(uint32_t p) {
    return ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
}
inline uint32_t Pack555(uint32_t p) {
    return ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
}

void Wide24To32(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    for (int i = 0; i < n; i++, d += 4, s += 3) Put32(d, LoadN<3>(s) | orBits);
}
void Wide32To32(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    for (int i = 0; i < n; i++, d += 4, s += 4) Put32(d, (LoadN<4>(s) & 0x00FFFFFF) | orBits);
}
void Wide32To565(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    for (int i = 0; i < n; i++, d += 2, s += 4) Put16(d, Pack565(LoadN<4>(s)) | orBits);
}
void Wide32To555(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    for (int i = 0; i < n; i++, d += 2, s += 4) Put16(d, Pack555(LoadN<4>(s)) | orBits);
}

#if defined(__x86_64__)
inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store128(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Four 3-byte pixels in the low 12 bytes of x, each moved to its own 4-byte lane.
inline __m128i Spread24(__m128i x) {
    const __m128i m0 = _mm_setr_epi32(0x00FFFFFF, 0, 0, 0), m1 = _mm_setr_epi32(0, 0x00FFFFFF, 0, 0);
    const __m128i m2 = _mm_setr_epi32(0, 0, 0x00FFFFFF, 0), m3 = _mm_setr_epi32(0, 0, 0, 0x00FFFFFF);
    return _mm_or_si128(
        _mm_or_si128(_mm_and_si128(x, m0), _mm_and_si128(_mm_slli_si128(x, 1), m1)),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), m2), _mm_and_si128(_mm_slli_si128(x, 3), m3)));
}

void Wide24To32Sse2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m128i fill = _mm_set1_epi32(int(orBits));
    int i = 0;
    for (; i + 16 <= n; i += 16, s += 48, d += 64) {
        __m128i a = Load128(s), b = Load128(s + 16), c = Load128(s + 32);
        Store128(d, _mm_or_si128(Spread24(a), fill));
        Store128(d + 16,
                 _mm_or_si128(Spread24(_mm_or_si128(_mm_srli_si128(a, 12), _mm_slli_si128(b, 4))), fill));
        Store128(d + 32,
                 _mm_or_si128(Spread24(_mm_or_si128(_mm_srli_si128(b, 8), _mm_slli_si128(c, 8))), fill));
        Store128(d + 48, _mm_or_si128(Spread24(_mm_srli_si128(c, 4)), fill));
    }
    Wide24To32(d, s, n - i, orBits);
}

void Wide32To32Sse2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m128i fill = _mm_set1_epi32(int(orBits)), rgb = _mm_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 8 <= n; i += 8, s += 32, d += 32) {
        Store128(d, _mm_or_si128(_mm_and_si128(Load128(s), rgb), fill));
        Store128(d + 16, _mm_or_si128(_mm_and_si128(Load128(s + 16), rgb), fill));
    }
    Wide32To32(d, s, n - i, orBits);
}

// Eight 32-bit pixels to 16 bits: each lane's value is moved to the lane's top half and
// brought back with its sign, so the signed pack keeps every bit.
template <int RedShift, uint32_t RedMask, int GreenShift, uint32_t GreenMask>
inline __m128i Pick16Sse2(__m128i p, __m128i fill) {
    __m128i v = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, RedShift), _mm_set1_epi32(int(RedMask))),
                             _mm_and_si128(_mm_srli_epi32(p, GreenShift), _mm_set1_epi32(int(GreenMask))));
    v = _mm_or_si128(_mm_or_si128(v, _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x1F))), fill);
    return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}
template <int RedShift, uint32_t RedMask, int GreenShift, uint32_t GreenMask>
inline __m128i Pack16Sse2(__m128i p0, __m128i p1, __m128i fill) {
    return _mm_packs_epi32(Pick16Sse2<RedShift, RedMask, GreenShift, GreenMask>(p0, fill),
                           Pick16Sse2<RedShift, RedMask, GreenShift, GreenMask>(p1, fill));
}

template <int RedShift, uint32_t RedMask, int GreenShift, uint32_t GreenMask, WideRowFn Tail>
void Wide32To16Sse2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m128i fill = _mm_set1_epi32(int(orBits));
    int i = 0;
    for (; i + 8 <= n; i += 8, s += 32, d += 16)
        Store128(d, Pack16Sse2<RedShift, RedMask, GreenShift, GreenMask>(Load128(s), Load128(s + 16), fill));
    Tail(d, s, n - i, orBits);
}

#define QV_AVX2 __attribute__((target("avx2")))

QV_AVX2 inline __m256i Load2x128(const uint8_t* lo, const uint8_t* hi) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(lo)), Load128(hi), 1);
}
QV_AVX2 inline __m256i Load256(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QV_AVX2 inline void Store256(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

QV_AVX2 void Wide24To32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i fill = _mm256_set1_epi32(int(orBits));
    int i = 0;
    // Four pixels are read as 16 bytes, so the last step must leave 4 bytes (two pixels) behind it.
    for (; i + 18 <= n; i += 16, s += 48, d += 64) {
        Store256(d, _mm256_or_si256(_mm256_shuffle_epi8(Load2x128(s, s + 12), spread), fill));
        Store256(d + 32, _mm256_or_si256(_mm256_shuffle_epi8(Load2x128(s + 24, s + 36), spread), fill));
    }
    Wide24To32(d, s, n - i, orBits);
}

QV_AVX2 void Wide32To32Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m256i fill = _mm256_set1_epi32(int(orBits)), rgb = _mm256_set1_epi32(0x00FFFFFF);
    int i = 0;
    for (; i + 16 <= n; i += 16, s += 64, d += 64) {
        Store256(d, _mm256_or_si256(_mm256_and_si256(Load256(s), rgb), fill));
        Store256(d + 32, _mm256_or_si256(_mm256_and_si256(Load256(s + 32), rgb), fill));
    }
    Wide32To32(d, s, n - i, orBits);
}

template <int RedShift, uint32_t RedMask, int GreenShift, uint32_t GreenMask>
QV_AVX2 inline __m256i Pick16Avx2(__m256i p, __m256i fill) {
    __m256i v = _mm256_or_si256(
        _mm256_and_si256(_mm256_srli_epi32(p, RedShift), _mm256_set1_epi32(int(RedMask))),
        _mm256_and_si256(_mm256_srli_epi32(p, GreenShift), _mm256_set1_epi32(int(GreenMask))));
    return _mm256_or_si256(
        _mm256_or_si256(v, _mm256_and_si256(_mm256_srli_epi32(p, 3), _mm256_set1_epi32(0x1F))), fill);
}

template <int RedShift, uint32_t RedMask, int GreenShift, uint32_t GreenMask, WideRowFn Tail>
QV_AVX2 void Wide32To16Avx2(uint8_t* d, const uint8_t* s, int n, uint32_t orBits) {
    const __m256i fill = _mm256_set1_epi32(int(orBits));
    int i = 0;
    for (; i + 16 <= n; i += 16, s += 64, d += 32) {
        // The pack works within each 128-bit half; the permute puts the four quarters in order.
        __m256i packed =
            _mm256_packus_epi32(Pick16Avx2<RedShift, RedMask, GreenShift, GreenMask>(Load256(s), fill),
                                Pick16Avx2<RedShift, RedMask, GreenShift, GreenMask>(Load256(s + 32), fill));
        Store256(d, _mm256_permute4x64_epi64(packed, 0xD8));
    }
    Tail(d, s, n - i, orBits);
}
#undef QV_AVX2

constexpr WideRowFn kWideRows[3][kWidePairCount] = {
    {Wide24To32, Wide32To32, Wide32To565, Wide32To555},
    {Wide24To32Sse2, Wide32To32Sse2, Wide32To16Sse2<8, 0xF800, 5, 0x07E0, Wide32To565>,
     Wide32To16Sse2<9, 0x7C00, 6, 0x03E0, Wide32To555>},
    {Wide24To32Avx2, Wide32To32Avx2, Wide32To16Avx2<8, 0xF800, 5, 0x07E0, Wide32To565>,
     Wide32To16Avx2<9, 0x7C00, 6, 0x03E0, Wide32To555>},
};
int DetectVectorLevel() {
    return __builtin_cpu_supports("avx2") ? 2 : 1;
}
#else
constexpr WideRowFn kWideRows[1][kWidePairCount] = {{Wide24To32, Wide32To32, Wide32To565, Wide32To555}};
int DetectVectorLevel() {
    return 0;
}
#endif

// -1: not yet asked; then the level in use. Atomic because the blitter runs on any thread
// without the library lock.
std::atomic<int> g_vectorLevel{-1};

int VectorLevel() {
    int level = g_vectorLevel.load(std::memory_order_relaxed);
    if (level < 0) {
        level = DetectVectorLevel();
        g_vectorLevel.store(level, std::memory_order_relaxed);
    }
    return level;
}

bool IsRgb888In32(const ColorFormat& f) {
    return f.bitDepth == 32 && RgbIs(f, kMask888) && (f.alphaMask == 0 || f.alphaMask == 0xFF000000);
}

}  // namespace

WideChoice FindWideRow(const ColorFormat& src, const ColorFormat& dest) {
    const WideRowFn* rows = kWideRows[VectorLevel()];
    PixelKind d = DestKind(dest);
    bool srcAlpha = src.alphaMask != 0;
    if (SourceKind(src) == kKindRgb24 && (d == kKindXrgb32 || d == kKindArgb32))
        return {rows[kWide24To32], 0xFF000000};  // the fast pair's bytes b0, b1, b2, 0xFF
    if (!IsRgb888In32(src)) return {nullptr, 0};
    // Generic conversions store the NoneMask; the 32-to-565 fast pair (source without alpha)
    // does not.
    if (IsRgb888In32(dest)) return {rows[kWide32To32], dest.alphaMask | dest.NoneMask};
    if (d == kKind565) return {rows[kWide32To565], srcAlpha ? dest.NoneMask : 0};
    if (d == kKind555) return {rows[kWide32To555], dest.NoneMask};
    return {nullptr, 0};
}

int SetWideRowLevel(int level) {
    level = std::clamp(level, 0, DetectVectorLevel());
    g_vectorLevel.store(level, std::memory_order_relaxed);
    return level;
}

}  // namespace convertblt
