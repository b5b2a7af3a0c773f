// The software renderer's image draws: a memory image drawn onto another unscaled, or stretched
// and mirrored into a rectangle, clipped to the draw area, through the pixel pipeline. Callers
// hold the library lock; nothing is reported, and a draw that cannot be made leaves the
// destination untouched.
#pragma once

#include "QvLib.h"
#include "graphics/mem_img.h"

namespace softrender {

// The whole source with its top-left corner at (x, y). The blend graph (or null) is read at the
// source's coordinates.
void DrawMemImgAt(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent, const MEMIMG* blendGraph);
// The whole source into rect (left, top, right, bottom as given): corners in reverse order
// mirror that axis. One of the source's size, in order, is the unscaled draw.
void DrawMemImgStretched(MEMIMG* dst, const MEMIMG* src, const Rect* rect, int transparent,
                         const MEMIMG* blendGraph);
void DrawMemImgStretchedToRect(MEMIMG* dst, const MEMIMG* src, int x1, int y1, int x2, int y2,
                               int transparent, const MEMIMG* blendGraph);
// The source at its own size at (x, y), mirrored left to right and/or top to bottom.
void DrawMemImgFlipped(MEMIMG* dst, const MEMIMG* src, int flipH, int flipV, int x, int y, int transparent,
                       const MEMIMG* blendGraph);

}  // namespace softrender
