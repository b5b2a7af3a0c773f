// The software renderer's small colour primitives on memory images: one pixel, a filled
// rectangle, a line without its end point, a rectangle outline, pixel and line lists, and a
// pixel read. They blend through the current draw state. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"

namespace softrender {

// Caller records of pixel and line lists, as the public API declares them. The parameter is for
// the hardware path; the software primitives do not read it.
using PixelArrayEntry = ::PixelArrayEntry;
using LineArrayEntry = ::LineArrayEntry;

// Every operation draws inside the draw area; clip, when given, narrows it further (the locked
// path keeps drawing inside the rectangle it locked).
void DrawPixelOnMemImg(MEMIMG* image, int x, int y, uint32_t colour, const Rect* clip = nullptr);
// Null rect: the whole image. Corners in any order.
void BlendFillMemImgRect(MEMIMG* image, const Rect* rect, uint32_t colour, const Rect* clip = nullptr);
void BlendFillMemImgBox(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour);
void DrawLineOnMemImg(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour,
                      const Rect* clip = nullptr);
void DrawBoxOutlineOnMemImg(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour);
// Stores each entry's colour unblended and untinted.
void DrawPixelSetOnMemImg(MEMIMG* image, const PixelArrayEntry* entries, int count,
                          const Rect* clip = nullptr);
void DrawLineSetOnMemImg(MEMIMG* image, const LineArrayEntry* entries, int count, const Rect* clip = nullptr);
// The raw pixel at (x, y), which must lie inside the image.
uint32_t GetMemImgPixel(const MEMIMG* image, int x, int y);

// a + b and a - b in 32-bit wrap-around, for offsets from a caller's coordinates.
inline int WrapAdd(int a, int b) {
    return int(uint32_t(a) + uint32_t(b));
}
inline int WrapSub(int a, int b) {
    return int(uint32_t(a) - uint32_t(b));
}
// The draw area narrowed by clip (when given) and kept inside the image.
Rect PrimitiveClip(const MEMIMG* image, const Rect* clip);

}  // namespace softrender
