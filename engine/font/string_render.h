// The string engine: every string measured or drawn with a font goes through RenderFontString,
// and the string-drawing bodies run the drawing frame around it. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"

constexpr int kRenderDraw = 1;  // any other mode only measures

// How far from the origin a string's glyphs are drawn: past it none reaches a surface, and a
// position plus a glyph's extent stays an int.
constexpr int kStringReach = 1 << 28;
inline bool WithinStringReach(double position) {
    return position >= -kStringReach && position <= kStringReach;
}
// The largest scale a scaled string is measured or drawn at (NaN and infinities are refused).
constexpr double kMaxStringScale = 4096.0;
inline bool UsableStringScale(double scale) {
    return scale >= -kMaxStringScale && scale <= kMaxStringScale;
}

// Walks the string (the first length bytes; -1 or a length not below the string's means all;
// any other negative length is refused), glyphs beyond kStringReach left undrawn,
// caches its missing glyphs and adds up the pen advance; in draw mode also draws each glyph:
// copied into dest within clip from a memory cache, or from a texture cache drawn on the draw
// target as a part of the cache graph (dest is not read). size (may be null) receives the pen and the line
// height, swapped for vertical writing. The pen truncated toward zero; -1 when drawing is suspended, the
// display is not started or the handle is bad; 0 for a null or empty text.
int RenderFontString(int mode, int x, int y, uint8_t scaleFlag, double xScale, double yScale,
                     const char* text, uint32_t colour, MEMIMG* dest, const Rect* clip, int transparent,
                     int font, uint32_t edgeColour, int length, int vertical, int* size);

// A screen colour tinted by the draw colour, as the pixel value glyphs are written with: the
// bits that black has (an opaque alpha) cleared.
uint32_t TintedColourValue(uint32_t colour);
