// The converting blitter: one routine that copies a rectangle between pixel buffers of any two
// ColorFormats, and two companions that touch the bits outside the channels and the edges.
#pragma once

#include <cstdint>

#include "QvLib.h"

// A pixel of 1 to 4 bytes, read and written whole, little-endian.
inline uint32_t LoadPixelBytes(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint32_t(p[i]) << (8 * i);
    return v;
}
inline void StorePixelBytes(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; i++) p[i] = uint8_t(v >> (8 * i));
}

int ConvertBltImage_NoLock(void* destPixels, int destPitch, const ColorFormat* destFormat,
                           const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                           const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat, int destX,
                           int destY, const Rect* srcRect, int mirror, int keyToAlpha, uint32_t key,
                           int dither, int alphaOnly, int alphaFromRed, int keyTransparency);

// A plain conversion (no alpha image, key or dither) in which every channel that gains bits
// repeats its top bits into the new low bits (5 bits 31 gives 255, 16 gives 132), on every path,
// mirrored or not. This is the widening of the DIB drawing that stands in for the system's;
// ConvertBltImage keeps its own formulas.
int ConvertBltImageFullRange_NoLock(void* destPixels, int destPitch, const ColorFormat* destFormat,
                                    const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                                    int destX, int destY, const Rect* srcRect, int mirror);

// The common pairs run whole registers at a time: 0 portable loops, 1 SSE2, 2 AVX2. The
// processor's best is used unless lowered here (tests and benchmarks compare the levels); the
// request is limited to what the processor offers, and the level in use is returned.
int SetConvertBltVectorLevel(int level);

// Sets the no-channel bits of every pixel of the rectangle to value (the rectangle is put in
// order first, in place). Formats without such bits are left alone.
int SetImageRectAlphaBits(Rect* rect, void* pixels, int pitch, const ColorFormat* format, int value);
// Copies the rectangle's outermost column or row of 2- or 4-byte pixels one pixel outward on
// every flagged side.
int ExtendRectEdgePixels(void* pixels, int pitch, const Rect* rect, int bytesPerPixel, int left, int right,
                         int top, int bottom);
