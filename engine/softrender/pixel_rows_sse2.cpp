// Vector twins of the hottest pipeline rows, four 32-bit or eight 16-bit pixels a step, with
// the same integer arithmetic as the general rows (a blend weighs value/256).
#include "softrender/pixel_rows_sse2.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace softrender {
namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// floor((d * (256 - a) + s * a) / 256) in each colour byte; byte 3 of d kept.
inline uint32_t AlphaBlend32(uint32_t s, uint32_t d, uint32_t a) {
    uint32_t inv = 256 - a;
    uint32_t rb = ((d & 0xFF00FF) * inv + (s & 0xFF00FF) * a) >> 8 & 0xFF00FF;
    uint32_t g = ((d & 0xFF00) * inv + (s & 0xFF00) * a) >> 8 & 0xFF00;
    return (d & 0xFF000000u) | rb | g;
}

#if defined(__SSE2__)
// Four pixels blended by their own alphas; lane 3 of each pixel weighs 0 so byte 3 stays.
inline __m128i AlphaBlend4(__m128i s, __m128i d, __m128i alpha32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i full = _mm_set1_epi16(256);
    __m128i a2 = _mm_or_si128(alpha32, _mm_slli_epi32(alpha32, 16));
    __m128i aLo = _mm_and_si128(_mm_unpacklo_epi32(a2, a2), colourLanes);
    __m128i aHi = _mm_and_si128(_mm_unpackhi_epi32(a2, a2), colourLanes);
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo)),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), aLo));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi)),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), aHi));
    return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

}  // namespace

void AlphaRowTest32(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(255);
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        __m128i a = _mm_srli_epi32(s, 24);
        // Alpha 0 blends to d itself; alpha 255 is the whole source pixel.
        __m128i r = Select(_mm_cmpeq_epi32(a, opaque), s, AlphaBlend4(s, d, a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), r);
    }
#endif
    for (; i < count; i++) {
        uint32_t s = Load32(src + i * 4), a = s >> 24;
        if (a == 0) continue;
        Store32(dst + i * 4, a == 255 ? s : AlphaBlend32(s, Load32(dst + i * 4), a));
    }
}

void AlphaRowAll32(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), AlphaBlend4(s, d, _mm_srli_epi32(s, 24)));
    }
#endif
    for (; i < count; i++) {
        uint32_t s = Load32(src + i * 4);
        Store32(dst + i * 4, AlphaBlend32(s, Load32(dst + i * 4), s >> 24));
    }
}

void KeyRow32(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi32(int32_t(ctx.key));
    for (; i + 4 <= count; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), Select(_mm_cmpeq_epi32(s, key), d, s));
    }
#endif
    for (; i < count; i++) {
        uint32_t s = Load32(src + i * 4);
        if (s != ctx.key) Store32(dst + i * 4, s);
    }
}

void KeyRow16(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    int i = 0;
    // A key above 16 bits matches no pixel.
    if (ctx.key > 0xFFFF) {
        std::memcpy(dst, src, size_t(count) * 2);
        return;
    }
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi16(int16_t(ctx.key));
    for (; i + 8 <= count; i += 8) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 2));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 2), Select(_mm_cmpeq_epi16(s, key), d, s));
    }
#endif
    for (; i < count; i++) {
        uint16_t s;
        std::memcpy(&s, src + i * 2, 2);
        if (s != ctx.key) std::memcpy(dst + i * 2, &s, 2);
    }
}

}  // namespace softrender
