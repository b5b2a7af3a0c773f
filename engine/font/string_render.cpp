// The string engine: decoding a string into its glyphs, measuring the pen advance, and drawing
// each glyph: copied into a memory image from a memory cache, or, from a texture cache, cut out
// of the cache graph by the graph-drawing bodies (and so drawn by the 3D device), tinted by
// the draw colour.
#include "font/string_render.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "base/text_routines.h"
#include "draw/draw.h"
#include "draw/draw_frame.h"
#include "font/glyph_cache.h"
#include "font/glyph_copy.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_table.h"
#include "graphics/rectangles.h"
#include "screen/screen.h"

namespace {

// The character list of the string being laid out, sized to each string.
std::vector<GlyphCodeEntry> g_renderCharacters;

}  // namespace

namespace {

// A screen colour split and tinted by the draw colour: its channels, or false without the
// screen's colour operations.
bool TintedChannels(uint32_t colour, int* r, int* g, int* b) {
    const GraphScreenOps& ops = ScreenOps();
    if (!ops.splitScreenColorValue || !ops.makeScreenColorValue) return false;
    ops.splitScreenColorValue(colour, r, g, b);
    const uint32_t draw = GetDrawSettings().drawColor;
    *r = *r * int((draw >> 16) & 0xFF) / 255;
    *g = *g * int((draw >> 8) & 0xFF) / 255;
    *b = *b * int(draw & 0xFF) / 255;
    return true;
}

// The tinted colour as the draw colour the texture back end draws with.
uint32_t TintedPackedColour(uint32_t colour) {
    int r = 0, g = 0, b = 0;
    if (!TintedChannels(colour, &r, &g, &b)) return 0xFFFFFFFF;
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

}  // namespace

uint32_t TintedColourValue(uint32_t colour) {
    int r = 0, g = 0, b = 0;
    if (!TintedChannels(colour, &r, &g, &b)) return colour;
    const GraphScreenOps& ops = ScreenOps();
    return ops.makeScreenColorValue(r, g, b) & ~ops.makeScreenColorValue(0, 0, 0);
}

namespace {

// The draw settings the texture back end changes while it draws a string (the blend graph
// off, the draw colour, a vertical glyph's column), noted before the first glyph and put back
// after the last. Nothing else runs between the glyphs, so once a string is the same as once a
// glyph, and the device's states do not swing back and forth (and flush its batch) per glyph.
class TextureStringSettings {
  public:
    TextureStringSettings() {
        const DrawSettings& ds = GetDrawSettings();
        blendGraph_ = ds.blendGraph, border_ = ds.blendGraphBorder, range_ = ds.blendGraphRange;
        colour_ = ds.drawColor;
        area_ = ds.drawArea;
        SelectBlendGraph_NoLock(-1, 0, 0);
    }
    ~TextureStringSettings() {
        const DrawSettings& ds = GetDrawSettings();
        const Rect& a = ds.drawArea;
        if (a.left != area_.left || a.top != area_.top || a.right != area_.right || a.bottom != area_.bottom)
            SetDrawClipRect_NoLock(area_.left, area_.top, area_.right, area_.bottom);
        if (SelectBlendGraph_NoLock(blendGraph_, border_, range_) != 0) {
            // A blend graph gone since is put back as it was, as the graph draws do.
            DrawSettings& changed = MutableDrawSettings();
            changed.blendGraph = blendGraph_;
            changed.blendGraphBorder = border_;
            changed.blendGraphRange = range_;
        }
        SetDrawColorPacked(colour_);
    }
    TextureStringSettings(const TextureStringSettings&) = delete;
    TextureStringSettings& operator=(const TextureStringSettings&) = delete;
    const Rect& Area() const { return area_; }

  private:
    int blendGraph_, border_, range_;
    uint32_t colour_;
    Rect area_;
};

// One glyph of a texture-cached font: the edge pass (an edged font) and the main pass, each the
// glyph's cell of a cache graph drawn transparently in its colour.
struct TextureGlyph {
    const FontRecord* f;
    const FontCacheChar* glyph;
    int x, y, pen;  // the pen truncated
    double penExact;
    bool scaled;
    double xScale, yScale;
    int vertical;
    uint32_t mainPacked, edgePacked;

    void Draw(const Rect& area) const {
        if (f->type & kFontTypeEdge) {
            SetDrawColorPacked(edgePacked);
            Pass(f->edgeCacheGraph, area);
        }
        SetDrawColorPacked(mainPacked);
        Pass(f->cacheGraph, area);
    }

    // The glyph's column, within the caller's draw area.
    static void NarrowTo(Rect column, const Rect& area) {
        ClipRectToRect_NoLock(&column, &area);
        SetDrawClipRect_NoLock(column.left, column.top, column.right, column.bottom);
    }

    void Pass(int graph, const Rect& area) const {
        int srcX, srcY;
        FontSlotCell(f, glyph->slotIndex, &srcX, &srcY);
        const int w = glyph->width, h = glyph->height, xOff = glyph->xOffset, yOff = glyph->yOffset;
        if (!vertical) {
            if (!scaled) {
                DrawGraphPart_NoLock(x + pen + xOff, y + yOff, srcX, srcY, w, h, graph, 1, 0);
                return;
            }
            const int X1 = x + DoubleToInt(xScale * xOff + penExact), Y1 = y + DoubleToInt(yScale * yOff);
            DrawGraphPartStretched_NoLock(X1, Y1, X1 + DoubleToInt(xScale * w), Y1 + DoubleToInt(yScale * h),
                                          srcX, srcY, w, h, graph, 1);
            return;
        }
        // Turned a quarter clockwise: the glyph's top row becomes the right column.
        if (!scaled) {
            const GraphRecord* g = GetGraphRecord_NoLock(graph);
            if (!g) return;
            const int R = x + f->lineHeight - yOff, T = y + pen + xOff;
            NarrowTo(Rect{R - h - 1, T, R + 1, T + w}, area);
            const float A = float(R + srcY) - 0.5f, B = float(T - srcX) - 0.5f;
            const float gw = float(g->width), gh = float(g->height);
            DrawTurnedGlyphFourCorners_NoLock(A, B, A, B + gw, A - gh, B + gw, A - gh, B, graph, 1);
            return;
        }
        const int R = x + DoubleToInt(xScale * (f->lineHeight - yOff)),
                  T = y + DoubleToInt(yScale * xOff + penExact);
        const int L = R + DoubleToInt(xScale * -h), D = T + DoubleToInt(yScale * w);
        NarrowTo(Rect{R - DoubleToInt(xScale * h) - 1, T, R + 1, T + DoubleToInt(yScale * w)}, area);
        const int part = DeriveGraphFromRect_NoLock(srcX, srcY, w, h, graph);
        if (part <= 0) return;
        const float r = float(R) - 0.5f, t = float(T) - 0.5f, l = float(L) - 0.5f, d = float(D) - 0.5f;
        DrawTurnedGlyphFourCorners_NoLock(r, t, r, d, l, d, l, t, part, 1);
        DeleteGraphHandle_NoLock(part, 0);
    }
};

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
    if (!f || length < -1) return -1;
    if (scaleFlag && (!UsableStringScale(xScale) || !UsableStringScale(yScale))) return -1;
    if ((mode != 0 && scaleFlag == 0) || !f->textureCache) {
        scaleFlag = 0;
        xScale = yScale = 1.0;
    }
    const double advanceFactor = vertical ? yScale : xScale;
    const uint32_t mainValue = TintedColourValue(colour), edgeValue = TintedColourValue(edgeColour);
    const uint32_t mainPacked = TintedPackedColour(colour), edgePacked = TintedPackedColour(edgeColour);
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
            pen += (double(glyph->advance) + f->spacing) * advanceFactor;
        }
    } else {
        int depth = 0;
        QueryRequestedScreenMode(nullptr, nullptr, &depth);
        std::optional<TextureStringSettings> noted;
        // On a target the device cannot draw on, the glyphs are drawn in software from copies of
        // the cache graphs: kept from string to string, and made again after a glyph is cached
        // anew (or a sheet made or a font deleted).
        std::optional<drawframe::KeptStandIns> kept;
        if (f->textureCache) {
            noted.emplace();
            kept.emplace(f->cacheGraph, (f->type & kFontTypeEdge) ? f->edgeCacheGraph : -1,
                         FontCacheGeneration());
        }
        for (int i = 0; i < count; ++i) {
            const GlyphCodeEntry& entry = g_renderCharacters[size_t(i)];
            const FontCacheChar* glyph = GlyphOf(font, f, entry);
            const bool reached = WithinStringReach(double(vertical ? x : x + pen)) &&
                                 WithinStringReach(double(vertical ? y + pen : y));
            const bool blank = !reached || IsSpaceGlyph(entry) || (glyph->width == 0 && glyph->height == 0);
            if (!blank && f->textureCache)
                TextureGlyph{f,      glyph,  x,        y,          DoubleToInt(pen), pen, scaleFlag != 0,
                             xScale, yScale, vertical, mainPacked, edgePacked}
                    .Draw(noted->Area());
            else if (!blank && dest && clip)
                CopyGlyphToMemImg(GlyphCopy{dest, clip, x, y, DoubleToInt(pen), glyph, f, mainValue,
                                            edgeValue, transparent, vertical, depth});
            pen += (double(glyph->advance) + f->spacing) * advanceFactor;
        }
    }
    // A pen past the int range answers the range's end.
    pen = std::clamp(pen, double(INT_MIN), double(INT_MAX));
    if (size) {
        const int extent = DoubleToInt(pen);
        size[0] = vertical ? f->lineHeight : extent;
        size[1] = vertical ? extent : f->lineHeight;
    }
    return DoubleToInt(pen);
}
