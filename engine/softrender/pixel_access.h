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
