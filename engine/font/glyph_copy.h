// Glyph copying: one cached glyph of a memory-cached font copied into a memory image at the
// pen, turned a quarter turn clockwise for vertical writing, clipped, and turned into pixels
// by the rule of the screen's colour depth and the font type. Callers hold the library lock.
#pragma once

#include "font/font_record.h"
#include "graphics/mem_img.h"

struct GlyphCopy {
    MEMIMG* dest;
    const Rect* clip;  // right and bottom exclusive
    int x, y;          // the string's origin
    int pen;           // the pen at the glyph's start, truncated toward zero
    const FontCacheChar* glyph;
    const FontRecord* font;
    uint32_t mainValue, edgeValue;
    int transparent;  // 1: empty source pixels leave the destination as it is
    int vertical;
    int depth;  // the requested colour depth of the screen; 0 counts as 16
};

void CopyGlyphToMemImg(const GlyphCopy& copy);
