// Strings written in software straight into pixel memory: a caller's GraphImage of 8, 16 or
// 32 bits, or the screen's mask layer, from the font's memory glyph cache, with no draw target
// or blending of the screen. Callers hold the library lock.
#pragma once

#include "QvLib.h"

// Characters left to right from (x, y), or stacked downward upright when vertical; colours
// are pixel values of the image's format; clip (null: the whole image) is kept within the
// image. The advance sum (the height when vertical); size, when given, gets width and height.
// 0 for a null or empty text; -1 for a bad or texture-cached font or a glyph not cached.
int DrawFontStringIntoGraphImage_NoLock(int x, int y, const char* text, int colour, int edgeColour,
                                        GraphImage* image, const Rect* clip, int font, int vertical,
                                        int* size);

// The string's glyph and edge pixels written into the mask layer as 255 (flag nonzero) or 0,
// within the draw area; only plain and edge fonts write anything. The default font is brought
// up to date first whatever font is given. The advance sum, or -1 as above and while there is
// no mask layer.
int DrawFontStringIntoMask(int x, int y, int flag, int font, const char* text);
// The same with the default font.
int DrawDefaultFontStringIntoMask(int x, int y, int flag, const char* text);
