// The string engine: decoding a string into its glyphs, measuring the pen advance, and drawing
// each glyph: copied into a memory image from a memory cache, or, from a texture cache, cut out
// of the cache graph by the graph-drawing bodies (and so drawn by the 3D device), tinted by
// the draw colour.
#include "font/string_render.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "base/text_routines.h"
#include "d3d/direct3d.h"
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

// The pixel, from the string's start, where the 2D roads' stretch of the whole unscaled string
// (its drawing surface, the screen's size, drawn onto that size times the scale and 3 pixels
// more) starts showing the column or row c of it: the first whose stepped texel reaches c.
// Scaled glyphs land there on the device too, so a scaled string stands at one place on every
// road.
int ScaledStringStart(int c, double scale, int screenSize) {
    if (screenSize <= 0) return DoubleToInt(scale * c);
    const int64_t extent = int64_t(std::clamp(scale * screenSize, 0.0, double(INT32_MAX))) + 3;
    const int64_t step = (extent << 16) / screenSize;
    const int64_t n = int64_t(c) * step;
    return int(n >= 0 ? (n + 65535) >> 16 : -((-n) >> 16));
}

// Whether an edged string is drawn from the glyphs composed over their edges: a blended draw,
// or one into a target with alpha, weighs each pixel of the glyph and its edge once, as the 2D
// roads do. An opaque copy onto the screen is the same either way and keeps its two passes, as
// does a target the device leaves to the software renderer, which has no composed draw.
bool ComposedGlyphsWanted() {
    const DrawSettings& ds = GetDrawSettings();
    if (drawframe::TargetLeftToSoftware()) return false;
    if (ds.blendMode != 0 || ds.blendParamAlphaInNoBlend) return true;
    const GraphRecord* target = ds.drawTarget >= 0 ? GetGraphRecord_NoLock(ds.drawTarget) : nullptr;
    return target && target->options[1];
}

// The device drawing composed glyphs with the string's edge colour while the string is drawn.
class ComposedGlyphs {
  public:
    explicit ComposedGlyphs(uint32_t edgePacked) { G_D3D_SetGlyphEdgeColour(1, edgePacked); }
    ~ComposedGlyphs() { G_D3D_SetGlyphEdgeColour(0, 0); }
    ComposedGlyphs(const ComposedGlyphs&) = delete;
    ComposedGlyphs& operator=(const ComposedGlyphs&) = delete;
};

// One glyph of a texture-cached font: the glyph's cell of a cache graph drawn transparently in its
// colour; for an edged font the edge pass and then the main pass, or once the glyph composed over
// its edge, the device choosing each texel's colour. An edged font's passes draw from the parts
// of its sheet, graphs of one size, so each lands where the others do.
struct TextureGlyph {
    const FontRecord* f;
    const FontCacheChar* glyph;
    int x, y, pen;  // the pen truncated
    double penExact;
    int penUnscaled;
    bool scaled;
    double xScale, yScale;
    int vertical;
    uint32_t mainPacked, edgePacked;
    bool composed;

    void Draw(const Rect& area) const {
        const bool edged = f->type & kFontTypeEdge;
        if (composed) {
            SetDrawColorPacked(mainPacked);
            Pass(f->partGraph[kSheetComposed], area);
            return;
        }
        if (edged) {
            SetDrawColorPacked(edgePacked);
            Pass(f->partGraph[kSheetEdge], area);
        }
        SetDrawColorPacked(mainPacked);
        Pass(edged ? f->partGraph[kSheetBody] : f->cacheGraph, area);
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
            int screenW = 0, screenH = 0;
            screen::QueryScreenSize_NoLock(&screenW, &screenH);
            const int c = penUnscaled + xOff;
            DrawGraphPartStretched_NoLock(
                x + ScaledStringStart(c, xScale, screenW), y + ScaledStringStart(yOff, yScale, screenH),
                x + ScaledStringStart(c + w, xScale, screenW),
                y + ScaledStringStart(yOff + h, yScale, screenH), srcX, srcY, w, h, graph, 1);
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

// Strings are neither measured nor drawn while drawing is suspended or before the display
// is started.
bool StringEngineReady() {
    if (GetDrawSettings().screenLocked) return false;
    return !(screen::CheckDirectDrawInUse_NoLock() == 1 && !screen::GetDirectDrawObject_NoLock());
}

// How far from its pen a glyph's pixels may lie, on either axis, at scale 1: the line, and
// offsets and a box within the cell. Drawing at a scale multiplies it.
double GlyphReach(const FontRecord* f, const FontCacheChar* glyph) {
    return double(f->lineHeight) + std::abs(glyph->xOffset) + std::abs(glyph->yOffset) + glyph->width +
           glyph->height + 2;
}
// The same for any glyph of the font, those not yet cached among them.
double FontReach(const FontRecord* f) {
    return double(std::abs(f->lineHeight)) + 4.0 * f->cellSize + 2;
}

// Which glyphs of a string drawn from (x, y) can show within a clip rectangle: a glyph whose
// reach round its pen lies wholly outside is not drawn, and once the pen has passed the far
// edge in the direction it moves, no later glyph can show and the walk ends. The pen moves one
// way only while every step has one sign: advances are never negative, so that holds unless
// the font's spacing is.
class Visibility {
  public:
    Visibility(const FontRecord* f, const Rect& clip, int x, int y, int vertical, double xScale,
               double yScale, double advanceFactor)
        : clip_(clip), x_(x), y_(y), vertical_(vertical != 0) {
        scale_ = std::max({1.0, std::abs(xScale), std::abs(yScale)});
        const double reach = FontReach(f) * scale_;
        const double across = vertical_ ? x : y;
        const double low = vertical_ ? clip.left : clip.top, high = vertical_ ? clip.right : clip.bottom;
        // A line (or column) wholly beside the clip shows nothing at all.
        never_ = clip.left >= clip.right || clip.top >= clip.bottom || across + reach < low ||
                 across - reach >= high;
        direction_ = f->spacing < 0 ? 0 : advanceFactor > 0 ? 1 : advanceFactor < 0 ? -1 : 0;
        const double start = vertical_ ? y : x;
        const double nearEdge = vertical_ ? clip.top : clip.left,
                     farEdge = vertical_ ? clip.bottom : clip.right;
        // The pen past which nothing more shows, relative to the string's start.
        end_ = direction_ > 0 ? farEdge + reach - start : nearEdge - reach - start;
    }
    bool Passed(double pen) const {
        return never_ || (direction_ > 0 && pen > end_) || (direction_ < 0 && pen < end_);
    }
    bool Shows(const FontRecord* f, const FontCacheChar* glyph, double pen) const {
        const double reach = GlyphReach(f, glyph) * scale_;
        const double cx = vertical_ ? x_ : x_ + pen, cy = vertical_ ? y_ + pen : y_;
        return cx + reach >= clip_.left && cx - reach < clip_.right && cy + reach >= clip_.top &&
               cy - reach < clip_.bottom;
    }

  private:
    Rect clip_;
    double x_, y_;
    bool vertical_;
    double scale_ = 1.0;
    bool never_ = false;
    int direction_ = 0;
    double end_ = 0;
};

}  // namespace

GlyphWalk::GlyphWalk(int font, FontRecord* f, const char* text, int length, int firstStretch)
    : font_(font), f_(f), text_(text), length_(length), stretch_(std::clamp(firstStretch, 1, kStretchMax)) {}

bool GlyphWalk::Next(const FontCacheChar** glyph) {
    if (index_ == count_) {
        count_ = CacheStringGlyphsFrom(font_, text_, length_, &at_, characters_, stretch_);
        index_ = 0;
        // Stretches grow while the walk goes on: one that ends soon has cached little past its end.
        stretch_ = std::min(stretch_ * 2, kStretchMax);
        if (count_ == 0) return false;
    }
    const GlyphCodeEntry& entry = characters_[index_++];
    *glyph = GlyphOf(font_, f_, entry);
    // A lead byte that took the terminating zero ends on the zero.
    const bool two =
        CheckMultiByteLeadChar_NoLock(reinterpret_cast<const char*>(entry.bytes), f_->charsetIndex) &&
        entry.bytes[1];
    position_ += two ? 2 : 1;
    entry_ = &entry;
    return true;
}

StringPenCursor::StringPenCursor(int font, const char* text)
    : font_(font), f_(StringEngineReady() ? GetFontRecord_NoLock(font) : nullptr), text_(text) {
    if (!f_ || !text) {
        f_ = nullptr;
        return;
    }
    start_.emplace(font, f_, text, INT_MAX, kFirstDrawStretch);
    ahead_.emplace(font, f_, text, INT_MAX, kFirstDrawStretch);
}

void StringPenCursor::SkipBefore(double from) {
    if (!f_) return;
    const double reach = FontReach(f_);
    const FontCacheChar* glyph = nullptr;
    while (std::max(startMax_, startPen_) + reach < from && start_->Next(&glyph)) {
        startMax_ = std::max(startMax_, startPen_);
        startByte_ = start_->Position();
        startPen_ += double(glyph->advance) + f_->spacing;
    }
}

bool StringPenCursor::WiderThan(double at) {
    if (!f_) return 0 > at;
    if (f_->spacing < 0) {
        // The pen may move back: only the whole string's measure tells its width.
        if (width_ < 0)
            width_ = std::max(RenderFontString(0, 0, 0, 0, 1.0, 1.0, text_, 0, nullptr, nullptr, 0, font_, 0,
                                               -1, 0, nullptr),
                              0);
        return width_ > at;
    }
    const FontCacheChar* glyph = nullptr;
    while (!aheadDone_ && aheadPen_ <= at) {
        if (!ahead_->Next(&glyph))
            aheadDone_ = true;
        else
            aheadPen_ += double(glyph->advance) + f_->spacing;
    }
    // Measuring answers at most the int range's end.
    return std::min(aheadPen_, double(INT_MAX)) > at;
}

int StringPenCursor::LineHeight() const {
    return f_ ? f_->lineHeight : 0;
}

double StringPenCursor::Reach() const {
    return f_ ? FontReach(f_) : 0;
}

bool MeasureStringUpTo(int font, const char* text, int vertical, double limit, int size[2]) {
    FontRecord* f = StringEngineReady() ? GetFontRecord_NoLock(font) : nullptr;
    if (!f) return false;
    double pen = 0;
    if (text) {
        GlyphWalk walk(font, f, text, INT_MAX, kFirstDrawStretch);
        for (const FontCacheChar* glyph = nullptr; pen <= limit && walk.Next(&glyph);)
            pen += double(glyph->advance) + f->spacing;
    }
    const int extent = DoubleToInt(std::clamp(pen, double(INT_MIN), double(INT_MAX)));
    size[0] = vertical ? f->lineHeight : extent;
    size[1] = vertical ? extent : f->lineHeight;
    return true;
}

int RenderFontString(int mode, int x, int y, uint8_t scaleFlag, double xScale, double yScale,
                     const char* text, uint32_t colour, MEMIMG* dest, const Rect* clip, int transparent,
                     int font, uint32_t edgeColour, int length, int vertical, int* size) {
    if (!StringEngineReady()) return -1;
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
    // The walks end at the terminating zero: a long string is not measured for its length.
    const int n = length == -1 ? INT_MAX : length;

    double pen = 0.0, flatPen = 0.0;  // the pen, and where it stands in the unscaled string
    if (mode != kRenderDraw) {
        GlyphWalk walk(font, f, text, n);
        for (const FontCacheChar* glyph = nullptr; walk.Next(&glyph);)
            pen += (double(glyph->advance) + f->spacing) * advanceFactor;
    } else {
        int depth = 0;
        QueryRequestedScreenMode(nullptr, nullptr, &depth);
        std::optional<TextureStringSettings> noted;
        // On a target the device cannot draw on, the glyphs are drawn in software from copies of
        // the cache graphs: kept from string to string, and made again after a glyph is cached
        // anew (or a sheet made or a font deleted).
        std::optional<drawframe::KeptStandIns> kept;
        std::optional<ComposedGlyphs> composed;
        if (f->textureCache && (f->type & kFontTypeEdge) && ComposedGlyphsWanted())
            composed.emplace(edgePacked);
        if (f->textureCache) {
            noted.emplace();
            const bool edged = f->type & kFontTypeEdge;
            kept.emplace(edged ? f->partGraph[kSheetBody] : f->cacheGraph,
                         edged ? f->partGraph[kSheetEdge] : -1, FontCacheGeneration());
        }
        // Without a clip every glyph is drawn (and the memory back end has nowhere to draw).
        std::optional<Visibility> visible;
        if (clip) visible.emplace(f, *clip, x, y, vertical, xScale, yScale, advanceFactor);
        GlyphWalk walk(font, f, text, n, kFirstDrawStretch);
        for (const FontCacheChar* glyph = nullptr; !(visible && visible->Passed(pen)) && walk.Next(&glyph);) {
            const GlyphCodeEntry& entry = walk.Entry();
            const bool reached = WithinStringReach(double(vertical ? x : x + pen)) &&
                                 WithinStringReach(double(vertical ? y + pen : y));
            const bool blank = !reached || IsSpaceGlyph(entry) || (glyph->width == 0 && glyph->height == 0) ||
                               (visible && !visible->Shows(f, glyph, pen));
            if (!blank && f->textureCache)
                TextureGlyph{f,
                             glyph,
                             x,
                             y,
                             DoubleToInt(pen),
                             pen,
                             DoubleToInt(flatPen),
                             scaleFlag != 0,
                             xScale,
                             yScale,
                             vertical,
                             mainPacked,
                             edgePacked,
                             composed.has_value()}
                    .Draw(noted->Area());
            else if (!blank && dest && clip)
                CopyGlyphToMemImg(GlyphCopy{dest, clip, x, y, DoubleToInt(pen), glyph, f, mainValue,
                                            edgeValue, transparent, vertical, depth});
            pen += (double(glyph->advance) + f->spacing) * advanceFactor;
            flatPen += double(glyph->advance) + f->spacing;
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
