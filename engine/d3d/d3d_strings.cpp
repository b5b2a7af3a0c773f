// Strings through the 3D device. These bodies only choose the road: a texture-cached font has
// its lost cache graph made again and its string drawn glyph by glyph from the graph by the font
// system's string engine; any other font goes the 2D way. On a draw target the device cannot
// draw on, the glyph draws are left to the software renderer as the graphs they are cut from are.
#include "d3d/d3d_strings.h"

#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"

namespace {

FontStringOps g_ops{};

template <class TwoD, class Render>
int DrawThroughCache(int font, TwoD twoD, Render render) {
    if (!g_ops.textureCached || g_ops.textureCached(font) != 1) return twoD();
    if (!d3d::Up()) return -1;
    if (g_ops.restoreCacheSurfaces) g_ops.restoreCacheSurfaces(font);
    // What the engine reports of the glyphs is not the caller's business: the string is drawn.
    if (g_ops.renderTextureString) render();
    return 0;
}

// The whole string: the string engine walks it to its end, as far as the draw area needs.
constexpr int kWholeString = -1;

}  // namespace

void InstallFontStringOps(const FontStringOps* ops) {
    g_ops = ops ? *ops : FontStringOps{};
}

int G_D3D_DrawStringWithFontCache(int x, int y, const char* text, uint32_t colour, int font,
                                  uint32_t edgeColour, int vertical) {
    return DrawThroughCache(
        font,
        [&] {
            return g_ops.drawString2D ? g_ops.drawString2D(x, y, text, colour, font, edgeColour, vertical)
                                      : -1;
        },
        [&] {
            g_ops.renderTextureString(x, y, 0, 1.0, 1.0, text, colour, &GetDrawSettings().drawArea, font,
                                      edgeColour, kWholeString, vertical);
        });
}

int G_D3D_DrawScaledStringWithFontCache(int x, int y, double xScale, double yScale, const char* text,
                                        uint32_t colour, int font, uint32_t edgeColour, int vertical) {
    return DrawThroughCache(
        font,
        [&] {
            return g_ops.drawScaledString2D ? g_ops.drawScaledString2D(x, y, xScale, yScale, text, colour,
                                                                       font, edgeColour, vertical)
                                            : -1;
        },
        [&] {
            g_ops.renderTextureString(x, y, 1, xScale, yScale, text, colour, &GetDrawSettings().drawArea,
                                      font, edgeColour, kWholeString, vertical);
        });
}
