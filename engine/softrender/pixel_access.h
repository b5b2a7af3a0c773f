// What the software renderer's pixel stages share: the field layout of 16-bit (R5G6B5) and
// 32-bit (X8R8G8B8) pixels, loads and stores of pixels at any alignment, and the packed
// saturating add and subtract of three channels at once.
#pragma once

#include <cstdint>
#include <cstring>

#include "graphics/mem_img.h"

namespace softrender {

// Field layout of the two pixel types: blue, green, red.
template <int T>
struct PixelLayout;
template <>
struct PixelLayout<kMemImgXrgb> {
    static constexpr int shift[3] = {0, 8, 16};
    static constexpr uint32_t mask[3] = {255, 255, 255};
    static constexpr int width[3] = {8, 8, 8};
    static constexpr int bytes = 4;
    static constexpr uint32_t keep = 0xFF000000u;  // the fourth byte, which colour results leave alone
};
template <>
struct PixelLayout<kMemImg565> {
    static constexpr int shift[3] = {0, 5, 11};
    static constexpr uint32_t mask[3] = {31, 63, 31};
    static constexpr int width[3] = {5, 6, 5};
    static constexpr int bytes = 2;
    static constexpr uint32_t keep = 0;
};

// Multiply mode: the product of source and destination channel, faded back toward the
// destination by the weighing factors f (bits of them), so that a translucent pixel nearly
// leaves the destination; with no factors (bits 0) the product itself.
inline uint32_t MultiplyFade(uint32_t d, uint32_t product, uint64_t f, int bits) {
    return bits == 0 ? product : d - uint32_t(uint64_t(d - product) * f >> bits);
}

// Targets with an alpha channel hold 4 bytes a pixel: the type's colour in the low bits
// (X8R8G8B8's 24, R5G6B5's 16) and the alpha byte above it (bits 24-31, or 16-23).
template <int T>
struct AlphaTargetLayout {
    static constexpr int alphaShift = T == kMemImgXrgb ? 24 : 16;
    static constexpr uint32_t colour = T == kMemImgXrgb ? 0x00FFFFFFu : 0x0000FFFFu;
    static constexpr uint32_t keep = T == kMemImgXrgb ? 0u : 0xFF000000u;  // bits neither colour nor alpha
};

// a * b / 255, rounded: two weights of 0..255 multiplied.
inline uint32_t MulWeight(uint32_t a, uint32_t b) {
    return (a * b + 127) / 255;
}

// The weight a draw gives one source pixel, 0..255, as the 3D device's source alpha: the blend
// parameter (modes 1 to 3 only; copy and multiply are not weighed by it), the pixel's alpha and
// the blend graph's ramp, each 255 where it does not weigh.
template <int C>
inline uint32_t SourceWeight(uint32_t param, uint32_t alpha, uint32_t ramp) {
    const uint32_t w = MulWeight(alpha, ramp);
    return C >= 1 && C <= 3 ? MulWeight(w, param) : w;
}

// What a draw leaves in a target's alpha byte da, composed as the 3D device composes it: its blend
// factors weigh the alpha as they weigh the colours, so with source weight w a blend leaves
// w x w + da x (1 - w), an add da + w x w, a subtract da - w x w (both held to 0..255) and a
// multiply, which weighs its product by w as it weighs the colours' (MultiplyFade),
// da x (1 - w + w x w): a clear pixel leaves the alpha as it was. A copy that nothing weighs
// (weighed false) makes the pixel opaque.
template <int C>
inline uint32_t TargetAlphaAfter(uint32_t da, uint32_t w, bool weighed) {
    const uint32_t own = MulWeight(w, w);
    if constexpr (C == 0 || C == 1) {
        if (C == 0 && !weighed) return 255;
        return own + MulWeight(da, 255 - w);
    } else if constexpr (C == 2) {
        return da + own > 255 ? 255 : da + own;
    } else if constexpr (C == 3) {
        return da > own ? da - own : 0;
    } else {
        return MulWeight(da, 255 - w + own);
    }
}

// One pixel of an alpha target after a draw: combine(colour) gives the new colour from the
// target's colour (as a plain pixel of the type), and the alpha byte follows TargetAlphaAfter.
template <int T, int C, class Combine>
inline uint32_t ComposeOnAlphaTarget(uint32_t target, uint32_t w, bool weighed, Combine combine) {
    using L = AlphaTargetLayout<T>;
    const uint32_t colour = combine(target & L::colour) & L::colour;
    const uint32_t alpha = TargetAlphaAfter<C>(target >> L::alphaShift & 0xFF, w, weighed);
    return (target & L::keep) | colour | alpha << L::alphaShift;
}

template <int N>
inline uint32_t LoadPixel(const uint8_t* p) {
    if constexpr (N == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}
template <int N>
inline void StorePixel(uint8_t* p, uint32_t v) {
    if constexpr (N == 2) {
        uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Packed saturating add and subtract of the channels of a into d. Blue is exact; the lowest bits
// of green and red behave as the engine has always drawn them (a carry lands in the next
// channel's lowest bit, the subtrahend's lowest green and red bits are ignored).
inline uint32_t PackedAdd32(uint32_t d, uint32_t a) {
    uint32_t t = (a & 0x00FEFEFF) + (d & 0x00FEFEFF);
    uint32_t c = t & 0x01010100;
    return (c - (c >> 8)) | ((a | d) & 0x00010100) | t;
}
inline uint32_t PackedSub32(uint32_t d, uint32_t a) {
    uint32_t t = (d | 0x01010100) - (a & 0xFEFEFEFF);
    uint32_t c = t & 0x01010100;
    return (c - (c >> 8)) & t;
}
inline uint32_t PackedAdd16(uint32_t d, uint32_t a) {
    uint32_t t = (d & 0xF7DF) + (a & 0xF7DF);
    uint32_t c = t & 0x8210820;
    return ((c - (c >> 5)) | ((a | d) & 0x820) | t) & 0xFFFF;
}
inline uint32_t PackedSub16(uint32_t d, uint32_t a) {
    uint32_t t = (d | 0x8210820) - (a & 0xF7DF);
    uint32_t c = t & 0x8210820;
    return ((c - (c >> 5)) & t) & 0xFFFF;
}

}  // namespace softrender
