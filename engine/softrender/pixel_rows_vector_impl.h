// The vector rows written once over a set of vector operations; included by one source file
// per instruction set, each compiled for it. Everything here has internal linkage so that
// the copies built for different instruction sets never merge.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/mem_img.h"
#include "softrender/pixel_rows_vector.h"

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

template <class O>
inline typename O::V Select(typename O::V mask, typename O::V yes, typename O::V no) {
    return O::Or(O::And(mask, yes), O::AndNot(mask, no));
}

// Pixels blended by their own alphas, in 16-bit lanes. d * 256 + (s - d) * a lies in
// 0..65280, so it is exact modulo 2^16; lane 3 of each pixel weighs 0, so byte 3 stays.
template <class O>
inline typename O::V AlphaBlendHalf(typename O::V s16, typename O::V d16) {
    typename O::V a = O::And(O::BroadcastLane3(s16), O::ColourLanes());
    return O::template Srl16<8>(O::Add16(O::template Sll16<8>(d16), O::Mul16(O::Sub16(s16, d16), a)));
}
template <class O>
inline typename O::V AlphaBlend(typename O::V s, typename O::V d) {
    const typename O::V z = O::Zero();
    return O::Pack16(AlphaBlendHalf<O>(O::UnpackLo8(s, z), O::UnpackLo8(d, z)),
                     AlphaBlendHalf<O>(O::UnpackHi8(s, z), O::UnpackHi8(d, z)));
}

template <class O>
void AlphaRowTest(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    constexpr int n = O::kBytes / 4;
    const typename O::V opaque = O::Set32(255), zero = O::Zero();
    int i = 0;
    for (; i + n <= count; i += n) {
        typename O::V s = O::Load(src + i * 4);
        typename O::V a = O::template Srl32<24>(s);
        typename O::V whole = O::Eq32(a, opaque);
        // Sprites are mostly stretches of transparent or opaque pixels, which need no blend:
        // alpha 0 leaves d, alpha 255 is the whole source pixel.
        const uint32_t wholeMask = O::Mask(whole);
        if (wholeMask == O::kFullMask) {
            O::Store(dst + i * 4, s);
            continue;
        }
        if (O::Mask(O::Eq32(a, zero)) == O::kFullMask) continue;
        typename O::V d = O::Load(dst + i * 4);
        O::Store(dst + i * 4, Select<O>(whole, s, AlphaBlend<O>(s, d)));
    }
    for (; i < count; i++) {
        uint32_t s = Load32(src + i * 4), a = s >> 24;
        if (a == 0) continue;
        Store32(dst + i * 4, a == 255 ? s : AlphaBlend32(s, Load32(dst + i * 4), a));
    }
}

template <class O>
void AlphaRowAll(const PipeCtx&, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    constexpr int n = O::kBytes / 4;
    int i = 0;
    for (; i + n <= count; i += n)
        O::Store(dst + i * 4, AlphaBlend<O>(O::Load(src + i * 4), O::Load(dst + i * 4)));
    for (; i < count; i++) {
        uint32_t s = Load32(src + i * 4);
        Store32(dst + i * 4, AlphaBlend32(s, Load32(dst + i * 4), s >> 24));
    }
}

// Two vectors a step; Bytes is the pixel size.
template <class O, int Bytes>
void KeyRow(const PipeCtx& ctx, uint8_t* dst, const uint8_t* src, const uint8_t*, int count) {
    // A 16-bit image's key above 16 bits matches no pixel.
    if (Bytes == 2 && ctx.key > 0xFFFF) {
        std::memcpy(dst, src, size_t(count) * 2);
        return;
    }
    constexpr int n = 2 * O::kBytes / Bytes;
    const typename O::V key = Bytes == 4 ? O::Set32(ctx.key) : O::Set16(uint16_t(ctx.key));
    auto eq = [](typename O::V a, typename O::V b) { return Bytes == 4 ? O::Eq32(a, b) : O::Eq16(a, b); };
    int i = 0;
    for (; i + n <= count; i += n) {
        uint8_t* d = dst + i * Bytes;
        const uint8_t* s = src + i * Bytes;
        typename O::V s0 = O::Load(s), s1 = O::Load(s + O::kBytes);
        typename O::V k0 = eq(s0, key), k1 = eq(s1, key);
        // Runs without a keyed pixel are stored without reading the destination; runs of
        // keyed pixels are not touched.
        const uint32_t m0 = O::Mask(k0), m1 = O::Mask(k1);
        if ((m0 | m1) == 0) {
            O::Store(d, s0);
            O::Store(d + O::kBytes, s1);
            continue;
        }
        if ((m0 & m1) == O::kFullMask) continue;
        O::Store(d, Select<O>(k0, O::Load(d), s0));
        O::Store(d + O::kBytes, Select<O>(k1, O::Load(d + O::kBytes), s1));
    }
    for (; i < count; i++) {
        uint32_t s = 0;
        std::memcpy(&s, src + i * Bytes, Bytes);
        if (s != ctx.key) std::memcpy(dst + i * Bytes, &s, Bytes);
    }
}

// bytes (a whole number of pixels, at least 2) from src to dst: whole registers, then the tail as
// one last register (or two smaller moves) ending at the last byte, loaded before anything is
// stored.
template <class O>
inline void CopyPixels(uint8_t* dst, const uint8_t* src, size_t bytes) {
    if (bytes >= size_t(O::kBytes)) {
        const size_t last = bytes - O::kBytes;
        const typename O::V tail = O::Load(src + last);
        for (size_t i = 0; i < last; i += O::kBytes) O::Store(dst + i, O::Load(src + i));
        O::Store(dst + last, tail);
        return;
    }
    auto pair = [&](auto word) {
        decltype(word) head, tail;
        std::memcpy(&head, src, sizeof head);
        std::memcpy(&tail, src + bytes - sizeof tail, sizeof tail);
        std::memcpy(dst, &head, sizeof head);
        std::memcpy(dst + bytes - sizeof tail, &tail, sizeof tail);
    };
    struct Bytes16 {
        uint64_t half[2];
    };
    if (bytes >= 16)
        pair(Bytes16{});
    else if (bytes >= 8)
        pair(uint64_t{});
    else if (bytes >= 4)
        pair(uint32_t{});
    else
        pair(uint16_t{});
}

// The run codes walked with no call per run: each row's codes give its stretches, and only the
// part of an opaque or translucent stretch between x0 and x1 is drawn. Alpha says translucent
// stretches are weighed by their alpha; a keyed source has none, and would copy them.
template <class O, int Bytes, bool Alpha>
void DrawRuns(const PipeCtx& ctx, const uint8_t* code, int firstRow, int rowCount, int x0, int x1,
              uint8_t* dst, ptrdiff_t dstPitch, const uint8_t* src, ptrdiff_t srcPitch) {
    for (int y = 0; y < firstRow; y++)
        while (*code++ < kRunRowEnd) {
        }
    for (int y = 0; y < rowCount; y++, dst += dstPitch, src += srcPitch) {
        // A sprite's rows above and below its shape are one transparent run each.
        if (code[0] < kRunOpaque && code[1] >= kRunRowEnd) {
            code += 2;
            continue;
        }
        int end = 0;
        for (uint8_t c = *code++; c < kRunRowEnd; c = *code++) {
            const int start = end;
            end += (c & 0x3F) + 1;
            if (c < kRunOpaque) continue;
            const int from = start > x0 ? start : x0, to = end < x1 ? end : x1;
            if (from >= to) continue;
            uint8_t* d = dst + ptrdiff_t(from - x0) * Bytes;
            const uint8_t* s = src + ptrdiff_t(from) * Bytes;
            if (Alpha && c >= kRunTranslucent)
                AlphaRowAll<O>(ctx, d, s, nullptr, to - from);
            else
                CopyPixels<O>(d, s, size_t(to - from) * Bytes);
        }
    }
}

template <class O>
constexpr VectorRows kRowsOf = {&AlphaRowTest<O>,      &AlphaRowAll<O>,       &KeyRow<O, 4>,
                                &KeyRow<O, 2>,         &DrawRuns<O, 4, true>, &DrawRuns<O, 4, false>,
                                &DrawRuns<O, 2, false>};

}  // namespace
}  // namespace softrender
