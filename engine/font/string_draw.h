// Strings drawn with a font on the current draw target, plain or scaled, horizontally or
// vertically, with the edge of an edged font. Colours are screen colour values. Callers hold
// the library lock.
#pragma once

#include <cstdint>

// The drawing frame around a string: 0 drawn, or nothing to draw (empty text, drawing
// suspended, an empty draw area, a string starting right of it); -1 for a bad handle (logged)
// or a failed draw.
int DrawStringWithFont(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                       int vertical);
int DrawScaledStringWithFont(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                             int font, uint32_t edgeColour, int vertical);

// The 2D string path: straight into the software screen or the locked target, or, with
// blending or antialiased glyphs, through the font's drawing surface (scaled strings always).
int DrawStringWithFont2D(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                         int vertical);
int DrawScaledStringWithFont2D(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                               int font, uint32_t edgeColour, int vertical);
