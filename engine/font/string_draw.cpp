// Strings drawn on the draw target: the drawing frame around a string, which hands it to the
// 3D device's string path while the device draws graphs, and the 2D string path that chooses
// where the string engine draws (the software screen, the locked target through the
// software-blit bridge, or the font's drawing surface, then drawn onto the target). Fonts
// whose glyphs are cached in a texture always take the device's path.
#include "font/string_draw.h"

#include <algorithm>
#include <limits>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "d3d/d3d_strings.h"
#include "d3d/direct3d.h"
#include "draw/draw_frame.h"
#include "font/font_record.h"
#include "font/string_render.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "graphics/rectangles.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/soft_dispatch.h"

namespace {

constexpr int kFrontBuffer = -4;
constexpr int kNoBlend = 0;
constexpr int kAlphaBlend = 1;
constexpr int kSubtractBlend = 3;

// The draw area and draw colour, noted before a string goes through the drawing surface and
// put back after it.
struct NotedDrawState {
    Rect area = GetDrawSettings().drawArea;
    uint32_t colour = GetDrawSettings().drawColor;
    void Restore() const {
        SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
        SetDrawColorPacked(colour);
    }
};

// The string rendered at (0, 0) into the font's drawing surface, on a background of a key
// that neither glyph colour uses (0 with an alpha channel). The key covers the string's area
// and the margin beside it that a stretched draw of the surface also reads, so no pixel left
// from an earlier string shows there. The surface's tile, or -1.
int RenderIntoDrawingSurface(int font, FontRecord* f, const char* text, uint32_t colour, uint32_t edgeColour,
                             int vertical, int width, int height, int marginX = 0, int marginY = 0) {
    if (RestoreFontCacheSurfaces(font) != 0) return -1;
    const Surface2DRecord* tile = GetSurface2DRecord(f->drawSurface);
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body || !MemImgHasPixels(&body->image)) return -1;
    MEMIMG* img = &body->image;
    int screenW = 0, screenH = 0;
    screen::QueryScreenSize_NoLock(&screenW, &screenH);
    const Rect area{0, 0, std::min({width, screenW, int(img->width)}),
                    std::min({height, screenH, int(img->height)})};
    const Rect keyed{0, 0, std::min({width + marginX, screenW, int(img->width)}),
                     std::min({height + marginY, screenH, int(img->height)})};
    uint32_t key = 0;
    if (!img->alphaFlag) {
        const uint32_t mainValue = TintedColourValue(colour), edgeValue = TintedColourValue(edgeColour);
        key = img->colorKey;
        while (key == mainValue || key == edgeValue) ++key;
    }
    img->colorKey = key;
    if (keyed.right > 0 && keyed.bottom > 0) FillMemImgRect(img, &keyed, key);
    if (RenderFontString(kRenderDraw, 0, 0, 0, 1.0, 1.0, text, colour, img, &area, 1, font, edgeColour, -1,
                         vertical, nullptr) < 0)
        return -1;
    return f->drawSurface;
}

// The 2D path reads and writes the target's pixels: what the 3D device still has pending for it
// is drawn first, and its scene ended, so the string lands over it.
void ReleaseDeviceSurfaces() {
    const screen::ScreenNeighbourOps& n = screen::Neighbours();
    screen::CallSlot(n.flushVertexBatch, 0);
    if (screen::Screen().endSceneBefore2D) screen::CallSlot(n.endScene, 0);
}

// Whether the 2D path draws through the drawing surface: blending, or antialiased glyphs,
// need the surface's alpha or the blend of a whole-surface draw.
bool ThroughDrawingSurface(const FontRecord* f) {
    const DrawSettings& ds = GetDrawSettings();
    const bool antialiased = f->type & kFontTypeAntialias;
    return screen::Screen().bits != 8 && (ds.blendMode != kNoBlend || antialiased) &&
           (antialiased || !(ds.blendMode == kAlphaBlend && ds.blendParam == 255));
}

// The width and height of the string drawn from (x, y) at a scale, as far as the draw area
// needs: past its far edge (and the reach of a glyph beyond it) the measure ends, so a long
// string costs what shows of it. false when it cannot be measured.
bool MeasureString(int font, const FontRecord* f, const char* text, int x, int y, int vertical, double scale,
                   int size[2]) {
    const Rect& area = GetDrawSettings().drawArea;
    const double distance = vertical ? double(area.bottom) - y : double(area.right) - x;
    // A scale that does not move the pen forward leaves the string whole.
    const double limit = scale > 0 ? std::max(distance, 0.0) / scale + 4.0 * f->cellSize + f->lineHeight
                                   : std::numeric_limits<double>::infinity();
    return MeasureStringUpTo(font, text, vertical, limit, size);
}

// The drawing frame around one string: early outs, the handle test, the inactive wait, the
// mask's brackets (the target's pixels saved into the mask canvas, where every road draws while
// masking is on, and put back through the mask after), and the software front buffer's memory
// image kept in step with the display. draw(use3D) draws it through the device's string path or
// the 2D one; glyphs drawn by the device are subtracted by adding them between two inversions of
// the rectangle they may touch (while masking is on, of each glyph's own).
template <class Draw>
int DrawStringFramed(int x, int y, const char* text, int font, int vertical, double yScale, Draw draw) {
    if (!text || !text[0]) return 0;
    const DrawSettings& ds = GetDrawSettings();
    // A string starting that far off shows nothing on any surface.
    if (ds.screenLocked || ds.drawAreaEmpty || !WithinStringReach(x) || !WithinStringReach(y)) return 0;
    if (!IsFontHandleValid_NoLock(font)) {
        WriteLogText("フォントハンドル値が異常です\n");
        return -1;
    }
    if (!IsApplicationActive_NoLock()) {
        WaitWhileInactive();
        if (!IsFontHandleValid_NoLock(font)) return -1;
    }
    const bool softFront =
        screen::GetSoftRenderFlag_NoLock() && screen::Screen().bits != 8 && ds.drawTarget == kFrontBuffer;
    const FontRecord* f = GetFontRecord_NoLock(font);
    // A font asked for by its character height has a negative size; its line is the height. The
    // line holds an edge round the glyphs too, which a scale widens past the margin below.
    const int s = DoubleToInt(std::max(f->size, f->lineHeight) * yScale);
    // Near the end of the int range the far edge stays at its end.
    const int64_t extent = int64_t(s) + 3;
    const Rect affected = vertical ? Rect{x, y, drawframe::FarEdge(x, extent), ds.drawArea.bottom}
                                   : Rect{x, y, ds.drawArea.right, drawframe::FarEdge(y, extent)};
    // Wholly beside, above or below the area: nothing to draw, on every road alike.
    if (affected.left >= ds.drawArea.right || affected.right <= ds.drawArea.left ||
        affected.top >= ds.drawArea.bottom || affected.bottom <= ds.drawArea.top)
        return 0;
    if (softFront && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    const bool masked = ds.maskActive;
    if (masked) screen::PrepareMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    const bool use3D = ds.useTextureGraphs && GetCurrentDirect3DDevice_NoLock();
    int result;
    // Only glyphs the device draws need the bracket: a memory-cached font is drawn in software,
    // which subtracts by itself. While masking is on, each glyph's draw takes the mask's brackets
    // and its own subtract bracket inside them: one round the string would invert the canvas that
    // each glyph's mask bracket then copies the target over, and the glyph would be added.
    if (use3D && ds.blendMode == kSubtractBlend && f->textureCache && !masked) {
        BeginSubtractBlendEmulation(&affected);
        result = draw(true);
        EndSubtractBlendEmulation(&affected);
    } else {
        result = draw(use3D);
    }
    if (masked) screen::FinishMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (softFront) screen::PresentPlacedPrimaryRect(&affected);
    return result;
}

}  // namespace

int DrawStringWithFont2D(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                         int vertical) {
    FontRecord* f = GetFontRecord_NoLock(font);
    if (!f) return -1;
    if (f->textureCache) return G_D3D_DrawStringWithFontCache(x, y, text, colour, font, edgeColour, vertical);
    int size[2] = {};
    if (!MeasureString(font, f, text, x, y, vertical, 1.0, size)) return -1;
    ReleaseDeviceSurfaces();
    const int width = size[0], height = size[1];
    const DrawSettings& ds = GetDrawSettings();

    if (ThroughDrawingSurface(f)) {
        const NotedDrawState noted;
        const int tile = RenderIntoDrawingSurface(font, f, text, colour, edgeColour, vertical, width, height);
        if (tile < 0) {
            noted.Restore();
            return -1;
        }
        SetDrawColorPacked(0xFFFFFF);
        Rect area{x, y, drawframe::FarEdge(x, width), drawframe::FarEdge(y, height)};
        ClipRectToRect_NoLock(&area, &noted.area);
        SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
        softrender::DrawSurface2DTile(x, y, tile, 1);
        noted.Restore();
        return 0;
    }
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        MEMIMG* target = softrender::SoftTargetMemImg();
        if (!target) return -1;
        // The walk answers the pen's end, which a negative spacing leaves below 0: not a failure.
        RenderFontString(kRenderDraw, x, y, 0, 1.0, 1.0, text, colour, target, &ds.drawArea, 1, font,
                         edgeColour, -1, vertical, nullptr);
        return 0;
    }
    // Glyphs are drawn transparently over what is there, so the area is read in first; a string
    // that ends before the area (scrolled off to the left or above) has nothing to draw.
    const Rect rect{x, y, drawframe::FarEdge(x, width), drawframe::FarEdge(y, height)};
    Rect shown = rect;
    ClipRectToRect_NoLock(&shown, &ds.drawArea);
    if (shown.right <= shown.left || shown.bottom <= shown.top || screen::BlitShowsNothing(&rect)) return 0;
    uint32_t mainValue = colour, edgeValue = edgeColour;
    if (screen::BeginSoftwareBlit(nullptr, 0, nullptr, &rect, 0, &mainValue, &edgeValue) < 0) return -1;
    RenderFontString(kRenderDraw, x, y, 0, 1.0, 1.0, text, mainValue, screen::Bridge().dest, &ds.drawArea, 1,
                     font, edgeValue, -1, vertical, nullptr);
    screen::EndSoftwareBlit();
    return 0;
}

int DrawScaledStringWithFont2D(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                               int font, uint32_t edgeColour, int vertical) {
    FontRecord* f = GetFontRecord_NoLock(font);
    if (!f) return -1;
    if (f->textureCache)
        return G_D3D_DrawScaledStringWithFontCache(x, y, xScale, yScale, text, colour, font, edgeColour,
                                                   vertical);
    int size[2] = {};
    if (!MeasureString(font, f, text, x, y, vertical, vertical ? yScale : xScale, size)) return -1;
    ReleaseDeviceSurfaces();
    const NotedDrawState noted;
    // The stretched draw reaches 3 pixels past the string: that many source pixels and one more.
    auto margin = [](double scale) { return scale > 0 ? DoubleToInt(3.0 / scale) + 2 : 0; };
    const int tile = RenderIntoDrawingSurface(font, f, text, colour, edgeColour, vertical, size[0], size[1],
                                              margin(xScale), margin(yScale));
    if (tile < 0) {
        noted.Restore();
        return -1;
    }
    int screenW = 0, screenH = 0;
    screen::QueryScreenSize_NoLock(&screenW, &screenH);
    SetDrawColorPacked(0xFFFFFF);
    // Scales are bounded, so each product stays well inside 64 bits.
    const auto edge = [](int start, double size) { return drawframe::FarEdge(start, int64_t(size) + 3); };
    Rect area{x, y, edge(x, size[0] * xScale), edge(y, size[1] * yScale)};
    ClipRectToRect_NoLock(&area, &noted.area);
    SetDrawClipRect_NoLock(area.left, area.top, area.right, area.bottom);
    softrender::SoftDrawStretchGraph(x, y, edge(x, xScale * screenW), edge(y, yScale * screenH), nullptr, 1,
                                     1, tile);
    noted.Restore();
    return 0;
}

int DrawStringWithFont(int x, int y, const char* text, uint32_t colour, int font, uint32_t edgeColour,
                       int vertical) {
    return DrawStringFramed(x, y, text, font, vertical, 1.0, [&](bool use3D) {
        return use3D ? G_D3D_DrawStringWithFontCache(x, y, text, colour, font, edgeColour, vertical)
                     : DrawStringWithFont2D(x, y, text, colour, font, edgeColour, vertical);
    });
}

int DrawScaledStringWithFont(int x, int y, double xScale, double yScale, const char* text, uint32_t colour,
                             int font, uint32_t edgeColour, int vertical) {
    if (!UsableStringScale(xScale) || !UsableStringScale(yScale)) return -1;
    return DrawStringFramed(x, y, text, font, vertical, yScale, [&](bool use3D) {
        return use3D ? G_D3D_DrawScaledStringWithFontCache(x, y, xScale, yScale, text, colour, font,
                                                           edgeColour, vertical)
                     : DrawScaledStringWithFont2D(x, y, xScale, yScale, text, colour, font, edgeColour,
                                                  vertical);
    });
}
