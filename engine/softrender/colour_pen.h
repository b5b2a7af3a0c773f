// One colour made ready for drawing on a memory image: tinted by the draw colour, with the
// run routine of the current blend mode and depth chosen once, so that the shape loops only
// step through pixels. Shared by the pixel, line, rectangle, circle and ellipse primitives.
#pragma once

#include <cstdint>

#include "graphics/mem_img.h"

namespace softrender {

struct ColourPen;
// Blends the pen's colour into count consecutive pixels starting at dst.
using PenRunFn = void (*)(const ColourPen& pen, uint8_t* dst, int count);

struct ColourPen {
    uint32_t colour;       // the tinted colour (16-bit images: the low 16 bits only)
    uint32_t scaled;       // add and subtract: the colour weighed by P, packed as a pixel
    int param;             // blend parameter P
    const int32_t* sdiff;  // signed-difference row P, indexed by difference + 255
    int bytes;             // 2 or 4
    int pitch;
    uint8_t* pixels;
    PenRunFn run;
};

// Tints the colour and chooses the run routine for img under the current draw state. False when
// the call draws nothing: pixel types other than 16 and 32 bits, blend modes above 4, and modes
// 1 to 3 at parameter 0 (mode 1 at 255 draws as mode 0).
bool PreparePen(const MEMIMG* img, uint32_t colour, ColourPen* pen);

inline uint8_t* PenAt(const ColourPen& pen, int x, int y) {
    return pen.pixels + ptrdiff_t(y) * pen.pitch + ptrdiff_t(x) * pen.bytes;
}
inline void PenPixel(const ColourPen& pen, int x, int y) {
    pen.run(pen, PenAt(pen, x, y), 1);
}
// Row y from xa to xb inclusive; the caller has clipped both.
inline void PenRow(const ColourPen& pen, int y, int xa, int xb) {
    pen.run(pen, PenAt(pen, xa, y), xb - xa + 1);
}

}  // namespace softrender
