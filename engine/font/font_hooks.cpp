// Fonts in start-up: the graph table's font slots (the default font made at the graphics
// start, every font deleted at its end and made again after a display loss), the screen's
// note of the default font's size and thickness across a mode change, and what the 3D
// device's string path calls of the string engine.
#include "font/font_hooks.h"

#include "app/subsystem_hooks.h"
#include "d3d/d3d_strings.h"
#include "font/font_defaults.h"
#include "font/font_record.h"
#include "font/string_draw.h"
#include "font/string_render.h"
#include "screen/screen_neighbours.h"

namespace {

int NoteDefaultFont(int* size, int* thickness) {
    return GetFontHandleInfo_NoLock(nullptr, size, thickness, DefaultFont().handle);
}

int SetDefaultFontSizeThickBack(int size, int thickness) {
    return SetDefaultFontSizeThick_NoLock(nullptr, size, thickness);
}

int TextureCached(int font) {
    const FontRecord* f = GetFontRecord_NoLock(font);
    return f ? (f->textureCache ? 1 : 0) : -1;
}

int RenderTextureString(int x, int y, int scaleFlag, double xScale, double yScale, const char* text,
                        uint32_t colour, const Rect* clip, int font, uint32_t edgeColour, int length,
                        int vertical) {
    return RenderFontString(kRenderDraw, x, y, uint8_t(scaleFlag), xScale, yScale, text, colour, nullptr,
                            clip, 1, font, edgeColour, length, vertical, nullptr);
}

}  // namespace

void RegisterFontSubsystem() {
    FontStringOps strings{};
    strings.textureCached = &TextureCached;
    strings.drawString2D = &DrawStringWithFont2D;
    strings.drawScaledString2D = &DrawScaledStringWithFont2D;
    strings.restoreCacheSurfaces = &RestoreFontCacheSurfaces;
    strings.renderTextureString = &RenderTextureString;
    InstallFontStringOps(&strings);

    GraphHooks graphs{};
    graphs.StartFontSystem_NoLock = &StartFontSystem_NoLock;
    graphs.DeleteAllFontsWithDefault = &DeleteAllFontsWithDefault;
    graphs.RecreateAllFontHandles = &RecreateAllFontHandles;
    RegisterGraphHooks(graphs);

    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.noteDefaultFont = &NoteDefaultFont;
    n.setDefaultFontSizeThick = &SetDefaultFontSizeThickBack;
    screen::SetScreenNeighbourOps(&n);
}
