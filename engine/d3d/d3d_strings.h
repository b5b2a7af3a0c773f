// Strings through the 3D device: a font whose glyphs are cached in a texture graph draws each
// glyph as a part of that graph; other fonts take the 2D string path. The font system, above
// this layer, installs what these bodies call of it.
#pragma once

#include <cstdint>

#include "QvLib.h"

struct FontStringOps {
    // 1 when the font's glyph cache is a texture graph, 0 a memory cache, -1 a bad handle.
    int (*textureCached)(int font);
    // The 2D string paths.
    int (*drawString2D)(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                        int vertical);
    int (*drawScaledString2D)(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                              int font, uint32_t edgeColour, int vertical);
    // Makes the font's lost cache graph again (its glyph cache emptied).
    int (*restoreCacheSurfaces)(int font);
    // Draws the first length bytes of the text through the font's texture cache within clip.
    int (*renderTextureString)(int x, int y, int scaleFlag, double xScale, double yScale, const char* text,
                               uint32_t colour, const Rect* clip, int font, uint32_t edgeColour, int length,
                               int vertical);
};
void InstallFontStringOps(const FontStringOps* ops);

// 0 drawn; -1 while the device is down or its draw target is drawn in software; a font
// without a texture cache gets the 2D path's result. The font handle is checked by the caller.
int G_D3D_DrawStringWithFontCache(int x, int y, const char* text, uint32_t colour, int font,
                                  uint32_t edgeColour, int vertical);
int G_D3D_DrawScaledStringWithFontCache(int x, int y, double xScale, double yScale, const char* text,
                                        uint32_t colour, int font, uint32_t edgeColour, int vertical);
