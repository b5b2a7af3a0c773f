// Platform layer, display module: the pixel row loops (key-coloured copy, fill, stretched
// row) for each pixel size, with their SSE2 and AVX2 twins, and the table that picks them.
#include "platform/display/display_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#ifdef __x86_64__
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/display/display_internal.h"

namespace plat::dd {

namespace {

// One set of row loops per pixel size, chosen once per call (RowOpsFor): the loops make no
// choice per pixel. A pixel of B bytes is moved with a copy of constant size, which compiles to
// plain loads and stores.

template <int B>
uint32_t Load(const uint8_t* p) {
    uint32_t v = 0;
    memcpy(&v, p, B);
    return v;
}
template <int B>
void Store(uint8_t* p, uint32_t v) {
    memcpy(p, &v, B);
}

template <int B>
void KeyedRowPlain(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key) {
    for (int i = 0; i < count; ++i, in += B, out += B) {
        const uint32_t v = Load<B>(in);
        if ((v & mask) != key) Store<B>(out, v);
    }
}

#ifdef __SSE2__
// Sixteen bytes at a time: a block with no keyed pixel is stored whole, a block of keyed pixels
// only is left alone, a mixed one takes the destination's pixels where the key matched.
template <int B>
void KeyedRowSse2(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key) {
    constexpr int kPerBlock = 16 / B;
    const __m128i m = B == 4 ? _mm_set1_epi32(int(mask)) : _mm_set1_epi16(short(mask));
    const __m128i k = B == 4 ? _mm_set1_epi32(int(key)) : _mm_set1_epi16(short(key));
    int i = 0;
    for (; i + kPerBlock <= count; i += kPerBlock, in += 16, out += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i masked = _mm_and_si128(s, m);
        const __m128i hit = B == 4 ? _mm_cmpeq_epi32(masked, k) : _mm_cmpeq_epi16(masked, k);
        const int bits = _mm_movemask_epi8(hit);
        if (bits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
        } else if (bits != 0xFFFF) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(_mm_and_si128(hit, d), _mm_andnot_si128(hit, s)));
        }
    }
    KeyedRowPlain<B>(out, in, count - i, mask, key);
}
#endif

#ifdef __x86_64__
// The same, thirty-two bytes at a time, where the processor has AVX2.
template <int B>
__attribute__((target("avx2"))) void KeyedRowAvx2(uint8_t* out, const uint8_t* in, int count, uint32_t mask,
                                                  uint32_t key) {
    constexpr int kPerBlock = 32 / B;
    const __m256i m = B == 4 ? _mm256_set1_epi32(int(mask)) : _mm256_set1_epi16(short(mask));
    const __m256i k = B == 4 ? _mm256_set1_epi32(int(key)) : _mm256_set1_epi16(short(key));
    int i = 0;
    for (; i + kPerBlock <= count; i += kPerBlock, in += 32, out += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i masked = _mm256_and_si256(s, m);
        const __m256i hit = B == 4 ? _mm256_cmpeq_epi32(masked, k) : _mm256_cmpeq_epi16(masked, k);
        const int bits = _mm256_movemask_epi8(hit);
        if (bits == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), s);
        } else if (bits != -1) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(s, d, hit));
        }
    }
    if (i == count) return;
    // The tail runs in SSE2 code: leaving the upper halves dirty would cost a state change
    // on every row.
    _mm256_zeroupper();
    KeyedRowSse2<B>(out, in, count - i, mask, key);
}
#endif

template <int B>
void FillRowOf(uint8_t* out, int count, uint32_t value) {
    if constexpr (B == 1) {
        memset(out, int(value), size_t(count));
    } else if constexpr (B == 2) {
        const uint16_t v = uint16_t(value);
        uint16_t row[64];
        std::fill_n(row, 64, v);
        for (; count >= 64; count -= 64, out += 128) memcpy(out, row, 128);
        memcpy(out, row, size_t(count) * 2);
    } else if constexpr (B == 4) {
        uint32_t row[32];
        std::fill_n(row, 32, value);
        for (; count >= 32; count -= 32, out += 128) memcpy(out, row, 128);
        memcpy(out, row, size_t(count) * 4);
    } else {
        for (int i = 0; i < count; ++i, out += B) Store<B>(out, value);
    }
}

// columns holds each output pixel's byte offset in the source row.
template <int B>
void StretchRowOf(uint8_t* out, const uint8_t* row, const int* columns, int count) {
    for (int i = 0; i < count; ++i, out += B) memcpy(out, row + columns[i], B);
}

template <int B>
constexpr RowOps RowOpsOf() {
#ifdef __SSE2__
    if constexpr (B == 2 || B == 4) return RowOps{&KeyedRowSse2<B>, &FillRowOf<B>, &StretchRowOf<B>};
#endif
    return RowOps{&KeyedRowPlain<B>, &FillRowOf<B>, &StretchRowOf<B>};
}

}  // namespace

// The row loops of a pixel size: the widest the processor runs, chosen once.
const RowOps& RowOpsFor(const PixelFormat& f) {
    static const std::array<RowOps, 5> table = [] {
        std::array<RowOps, 5> t{RowOps{}, RowOpsOf<1>(), RowOpsOf<2>(), RowOpsOf<3>(), RowOpsOf<4>()};
#ifdef __x86_64__
        if (__builtin_cpu_supports("avx2")) {
            t[2].keyed = &KeyedRowAvx2<2>;
            t[4].keyed = &KeyedRowAvx2<4>;
        }
#endif
        return t;
    }();
    return table[size_t(BytesPerPixel(f))];
}

}  // namespace plat::dd
