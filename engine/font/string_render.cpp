// The string engine: decoding a string into its glyphs, measuring the pen advance, and drawing
// each glyph of a memory-cached font into a memory image. Glyphs cached in textures are drawn
// by the 3D back end, which this build has not: such fonts are never made here.
#include "font/string_render.h"

#include <cstring>
#include <vector>

#include "base/text_routines.h"
#include "font/glyph_cache.h"
#include "font/glyph_copy.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "screen/screen.h"

namespace {

// The character list of the string being laid out, sized to each string.
std::vector<GlyphCodeEntry> g_renderCharacters;

}  // namespace

uint32_t TintedColourValue(uint32_t colour) {
    const GraphScreenOps& ops = ScreenOps();
    if (!ops.splitScreenColorValue || !ops.makeScreenColorValue) return colour;
    int r = 0, g = 0, b = 0;
    ops.splitScreenColorValue(colour, &r, &g, &b);
    const uint32_t draw = GetDrawSettings().drawColor;
    r = r * int((draw >> 16) & 0xFF) / 255;
    g = g * int((draw >> 8) & 0xFF) / 255;
    b = b * int(draw & 0xFF) / 255;
    return ops.makeScreenColorValue(r, g, b) & ~ops.makeScreenColorValue(0, 0, 0);
}

namespace {

const FontCacheChar* GlyphOf(int font, FontRecord* f, const GlyphCodeEntry& entry) {
    const FontLookupEntry& look = f->lookup[GlyphCode(entry)];
    if (look.cached) return look.slot;
    const FontCacheChar* glyph = CacheFontGlyphs(font, 1, &entry);
    if (!glyph) AbortLibrary("テキストキャッシュの作成に失敗しました");
    return glyph;
}

}  // namespace

int RenderFontString(int mode, int x, int y, uint8_t scaleFlag, double xScale, double yScale,
                     const char* text, uint32_t colour, MEMIMG* dest, const Rect* clip, int transparent,
                     int font, uint32_t edgeColour, int length, int vertical, int* size) {
    if (GetDrawSettings().screenLocked) return -1;
    if (screen::CheckDirectDrawInUse_NoLock() == 1 && !screen::GetDirectDrawObject_NoLock()) return -1;
    FontRecord* f = GetFontRecord_NoLock(font);
    if (!f) return -1;
    if ((mode != 0 && scaleFlag == 0) || !f->textureCache) {
        scaleFlag = 0;
        xScale = yScale = 1.0;
    }
    const double advanceFactor = vertical ? yScale : xScale;
    const uint32_t mainValue = TintedColourValue(colour), edgeValue = TintedColourValue(edgeColour);
    if (!text || !text[0]) return 0;
    int n = int(std::strlen(text));
    if (length != -1 && length < n) n = length;
    // A lead byte at the end takes the byte after it: room for one entry per byte, plus one.
    if (g_renderCharacters.size() < size_t(n) + 1) g_renderCharacters.resize(size_t(n) + 1);
    int count = 0;
    CacheStringGlyphs(font, text, n, g_renderCharacters.data(), &count);

    double pen = 0.0;
    if (mode != kRenderDraw) {
        for (int i = 0, consumed = 0; consumed < n && i < count; ++i) {
            const GlyphCodeEntry& entry = g_renderCharacters[size_t(i)];
            const FontCacheChar* glyph = GlyphOf(font, f, entry);
            consumed +=
                CheckMultiByteLeadChar_NoLock(reinterpret_cast<const char*>(entry.bytes), f->charsetIndex)
                    ? 2
                    : 1;
            pen += (glyph->advance + f->spacing) * advanceFactor;
        }
    } else {
        int depth = 0;
        QueryRequestedScreenMode(nullptr, nullptr, &depth);
        for (int i = 0; i < count; ++i) {
            const GlyphCodeEntry& entry = g_renderCharacters[size_t(i)];
            const FontCacheChar* glyph = GlyphOf(font, f, entry);
            const bool blank = IsSpaceGlyph(entry) || (glyph->width == 0 && glyph->height == 0);
            if (!blank && !f->textureCache && dest && clip)
                CopyGlyphToMemImg(GlyphCopy{dest, clip, x, y, DoubleToInt(pen), glyph, f, mainValue,
                                            edgeValue, transparent, vertical, depth});
            pen += (glyph->advance + f->spacing) * advanceFactor;
        }
    }
    if (size) {
        const int extent = DoubleToInt(pen);
        size[0] = vertical ? f->lineHeight : extent;
        size[1] = vertical ? extent : f->lineHeight;
    }
    return DoubleToInt(pen);
}
