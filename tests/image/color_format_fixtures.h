// Pixel formats the graphics tests share, made from their masks.
#pragma once

#include <cstdint>

#include "QvLib.h"

// Builds the 16- and 32-bit formats the tests share by passing depth and channel masks to
// MakeColorFormatFromMasks. The record starts zeroed, palette included; an alpha mask of 0 means
// no alpha channel.
inline ColorFormat FromMasks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    ColorFormat f{};
    MakeColorFormatFromMasks(&f, depth, r, g, b, a);
    return f;
}
inline ColorFormat F565() {
    return FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
}
inline ColorFormat F555() {
    return FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0);
}
inline ColorFormat FA555() {
    return FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
}
inline ColorFormat Xrgb() {
    return FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0);
}
inline ColorFormat Argb() {
    return FromMasks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}
