// The software path of the primitive shapes: each dispatcher draws on the draw target's memory
// image in software rendering, or on the display surface through the software-blit bridge,
// locking only the shape's rectangle. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "softrender/pixel_primitives.h"

namespace softrender {

// Each returns 0 when it drew or had nothing to draw, -1 when there is no surface to draw on
// or the lock was refused (also for a shape wholly outside the draw area on the locked path).
int SoftFillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int SoftDrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int SoftDrawPixel(int x, int y, uint32_t colour);
int SoftDrawCircle(int x, int y, int r, uint32_t colour, int fill);
int SoftDrawEllipse(int x, int y, int rx, int ry, uint32_t colour, int fill);
// The border pixels of columns x1 .. x2 - 1 and rows y1 .. y2 - 1, as four lines.
int SoftDrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
// A solid triangle through the triangle renderer (fill 1) or its three edges as lines.
int SoftDrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// The region of (x, y) filled with colour: the area of the seed's colour (border 0xFFFFFFFF)
// or everything up to pixels of the border colour, inside the draw area.
int SoftFloodFill(int x, int y, uint32_t colour, uint32_t border);
// Lines on the 2D draw target, their colours used as given.
int DrawLineArray2D(const LineArrayEntry* entries, int count);
int DrawPixelArray2D(const PixelArrayEntry* entries, int count);

// ---- the frame's steps, shared with the rotated graph draw

// Software drawing needs GDI output or the display object.
bool SoftOutputReady();
// The image software rendering draws shapes on, or null.
MEMIMG* SoftShapeTarget();
// Makes the 3D device let go of the surfaces before a lock.
void ReleaseDeviceSurfaces();

}  // namespace softrender
