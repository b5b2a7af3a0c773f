// Circles and axis-aligned ellipses on memory images, outlined or filled, by integer walks and
// the colour pen. Filled shapes blend each row once. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"

namespace softrender {

// fill non-zero draws the filled shape. A negative radius draws nothing. clip, when given,
// narrows the draw area (as for the colour primitives).
void DrawCircleOnMemImg(MEMIMG* image, int cx, int cy, int r, uint32_t colour, int fill,
                        const Rect* clip = nullptr);
// Radii are taken by their absolute values; a zero radius draws nothing.
void DrawEllipseOnMemImg(MEMIMG* image, int cx, int cy, int rx, int ry, uint32_t colour, int fill,
                         const Rect* clip = nullptr);
// How far from the centre row the ellipse's rows reach: ry, or a few rows more for ellipses
// much taller than wide. 0 for a zero radius.
int EllipseRowReach(int rx, int ry);
// A bound on that reach without walking: ry, or half as much again for tall ellipses.
int64_t EllipseRowBound(int rx, int ry);

}  // namespace softrender
