// The converting blitter's shared pieces: the pixel kinds its fast paths know, whole-pixel loads
// and stores of 1 to 4 bytes, and the pixel kinds of a format. The blitter (convert_blt.cpp) and
// its whole-register rows (convert_blt_wide_rows.cpp) both read them.
#pragma once

#include <cstdint>
#include <cstring>

#include "QvLib.h"

namespace convertblt {

// ---------------------------------------------------------------- records and constants

constexpr uint8_t kBayer4x4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
constexpr uint32_t kMask565[3] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kMask555[3] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMask888[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};

// Pixel kinds that the fast paths know.
enum PixelKind { kKindOther, kKindPal8, kKind565, kKind555, kKindA555, kKindRgb24, kKindXrgb32, kKindArgb32 };

// Touches exactly Bytes bytes and leaves the bits above them zero, so a 3-byte load at the end of
// a buffer does not read past the pixel.
template <int Bytes>
inline uint32_t LoadN(const uint8_t* p) {
    if constexpr (Bytes == 1)
        return p[0];
    else if constexpr (Bytes == 2)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    else if constexpr (Bytes == 3)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    else {
        // The copy goes through memcpy because p may sit at any address, and a direct 32-bit read
        // would need alignment.
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;  // the engine runs on little-endian machines only
    }
}
// Bits of v above the pixel are dropped, so callers need not mask them. A 3-byte store leaves the
// byte behind it alone, which is the first byte of the next pixel.
template <int Bytes>
inline void StoreN(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1)
        p[0] = uint8_t(v);
    else if constexpr (Bytes == 2) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else if constexpr (Bytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else
        std::memcpy(p, &v, 4);
}

// The bits a pixel of that size can hold: 2 bytes give 0xFFFF, 3 give 0xFFFFFF. Four bytes are
// handled apart because shifting a 32-bit value by 32 is undefined.
inline uint32_t PixelSizeMask(int bytes) {
    return bytes >= 4 ? 0xFFFFFFFFu : (uint32_t(1) << (bytes * 8)) - 1;
}

inline bool RgbIs(const ColorFormat& f, const uint32_t (&m)[3]) {
    return f.redMask == m[0] && f.greenMask == m[1] && f.blueMask == m[2];
}

// Depth 8 is tested first, so such a source counts as palette indices whatever its masks say. A
// source with an alpha mask comes out as kKindOther, so kKindA555 and kKindArgb32 are results of
// DestKind alone.
inline PixelKind SourceKind(const ColorFormat& f) {
    if (f.bitDepth == 8) return kKindPal8;
    if (f.alphaMask != 0) return kKindOther;
    if (f.bitDepth == 16 && RgbIs(f, kMask565)) return kKind565;
    if (f.bitDepth == 16 && RgbIs(f, kMask555)) return kKind555;
    if (f.bitDepth == 24 && RgbIs(f, kMask888)) return kKindRgb24;
    if (f.bitDepth == 32 && RgbIs(f, kMask888)) return kKindXrgb32;
    return kKindOther;
}

// Here the alpha mask must match exactly: 555 masks give kKind555 with alpha 0, kKindA555 with
// 0x8000, and kKindOther with anything else.
inline PixelKind DestKind(const ColorFormat& f) {
    if (f.bitDepth == 16 && RgbIs(f, kMask565) && f.alphaMask == 0) return kKind565;
    if (f.bitDepth == 16 && RgbIs(f, kMask555) && f.alphaMask == 0) return kKind555;
    if (f.bitDepth == 16 && RgbIs(f, kMask555) && f.alphaMask == 0x8000) return kKindA555;
    if (f.bitDepth == 24 && RgbIs(f, kMask888) && f.alphaMask == 0) return kKindRgb24;
    if (f.bitDepth == 32 && RgbIs(f, kMask888) && f.alphaMask == 0) return kKindXrgb32;
    if (f.bitDepth == 32 && RgbIs(f, kMask888) && f.alphaMask == 0xFF000000) return kKindArgb32;
    return kKindOther;
}

inline void Put16(uint8_t* d, uint32_t v) {
    StoreN<2>(d, v);
}
inline void Put32(uint8_t* d, uint32_t v) {
    StoreN<4>(d, v);
}

}  // namespace convertblt
