// The software renderer's dispatch of graph draws: in software rendering straight into the draw
// target's memory image from the tile's image body (or a view of the tile's part of it);
// otherwise through the surface bridge, or as one plain copy where no software work is needed.
#include "softrender/soft_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/log.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "graphics/rectangles.h"
#include "platform/display/display.h"
#include "screen/screen_masks.h"
#include "screen/screen_state.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/mem_img_blits.h"

namespace softrender {
namespace {

// Software drawing needs GDI output or the display object.
bool OutputReady() {
    const screen::ScreenState& s = screen::Screen();
    return s.gdiOutput || s.object;
}

int32_t Corner(int32_t v, int intCorners) {
    if (intCorners == 1) return v;
    float f;
    std::memcpy(&f, &v, 4);
    // Truncation toward zero; corners past the int range (or not numbers) stay at its ends,
    // beyond any target.
    if (!(f > -2147483648.0f)) return INT32_MIN;
    if (!(f < 2147483648.0f)) return INT32_MAX;
    return int32_t(f);
}

}  // namespace

const MEMIMG* GetBlendGraphMemImg() {
    const int handle = GetDrawSettings().blendGraph;
    if (handle == -1) return nullptr;
    GraphRecord* graph = GetGraphRecord_NoLock(handle);
    if (!graph || graph->options[0] || graph->tileCount < 1) return nullptr;
    Surface2DRecord* tile = GetSurface2DRecord(graph->tiles[0]);
    if (!tile) return nullptr;
    ImageBody* body = GetImageBodyRecord(tile->body);
    if (!body || !MemImgHasPixels(&body->image)) return nullptr;
    return &body->image;
}

namespace {

MEMIMG* UnplacedTargetMemImg() {
    if (MEMIMG* canvas = screen::MaskedDrawMemImg()) return canvas;
    screen::ScreenState& s = screen::Screen();
    const int target = GetDrawSettings().drawTarget;
    if (target == screen::kScreenFront) return &s.primaryImg;
    if (target == screen::kScreenBack) return &s.backImg;
    GraphRecord* graph = GetGraphRecord_NoLock(target);
    if (!graph || graph->options[0] || graph->tileCount < 1) return nullptr;
    Surface2DRecord* tile = GetSurface2DRecord(graph->tiles[0]);
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body || !MemImgHasPixels(&body->image)) return nullptr;
    // Drawn into: the run codes and premultiplied copy made from the old pixels would draw them.
    ForgetMemImgDerived(&body->image);
    // A graph that is a piece of its body (derived, or a divided sheet's) is drawn into at its
    // place there: a view made afresh for every draw, never one left from another target.
    static MEMIMG view;
    return TileMemImg(tile, body, &view);
}

}  // namespace

MEMIMG* SoftTargetMemImg() {
    static MEMIMG placed;
    return screen::PlacedImage(UnplacedTargetMemImg(), &placed);
}

bool SoftDrawsOnAlphaTarget(const GraphRecord& graph) {
    // The screens have no alpha: every draw asks, so they answer without a look at the target.
    const int id = GetDrawSettings().drawTarget;
    if (id == screen::kScreenBack || id == screen::kScreenFront) return true;
    const MEMIMG* target = screen::CurrentTarget2D().image;
    if (!target || !target->alphaFlag) return true;
    const Surface2DRecord* tile = graph.tileCount > 0 ? GetSurface2DRecord(graph.tiles[0]) : nullptr;
    const ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body) return true;  // the draw answers for a graph without pixels itself
    // A body on a surface holds the screen's pixels.
    const int type = MemImgHasPixels(&body->image) ? body->image.pixelType
                     : screen::Screen().bits == 16 ? kMemImg565
                                                   : kMemImgXrgb;
    if (type == target->pixelType && uint32_t(GetDrawSettings().blendMode) <= 4) return true;
    WriteLogText(
        "アルファチャンネル付きの描画対象には、色数の違うグラフィックやブレンドモード 5 "
        "以上では描画できません\n");
    return false;
}

int SoftDrawStretchGraph(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GraphRecord* graph,
                         int transparent, int intCorners, int tile) {
    if (!OutputReady()) return -1;
    Rect given{Corner(x1, intCorners), Corner(y1, intCorners), Corner(x2, intCorners),
               Corner(y2, intCorners)};
    Surface2DRecord* record = nullptr;
    if (tile != -1)
        record = GetSurface2DRecord(tile);
    else if (graph && graph->tileCount > 0)
        record = GetSurface2DRecord(graph->tiles[0]);
    if (!record) return -1;
    Rect ordered = given;
    OrderRectCorners(&ordered);
    // A rectangle of no width or height is refused on every road.
    const int64_t W = int64_t(ordered.right) - ordered.left, H = int64_t(ordered.bottom) - ordered.top;
    if (W == 0 || H == 0) return -1;
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        MEMIMG view;
        const MEMIMG* src = TileMemImg(record, GetImageBodyRecord(record->body), &view);
        MEMIMG* dst = SoftTargetMemImg();
        if (src && dst) DrawMemImgStretched(dst, src, &given, transparent, GetBlendGraphMemImg());
        return 0;
    }
    const bool mirrored = given.right < given.left || given.bottom < given.top;
    if (!mirrored && W == record->width && H == record->height)
        return DrawSurface2DTile(ordered.left, ordered.top, tile != -1 ? tile : graph->tiles[0], transparent);
    Rect clipped = ordered;
    ClipRectToRect_NoLock(&clipped, &GetDrawSettings().drawArea);
    // Wholly outside the draw area, or placed off the target: nothing to draw.
    if (screen::BlitShowsNothing(&clipped)) return 0;
    // The bridge presents the whole tile, every pixel the stretch can read.
    Rect whole{0, 0, record->width, record->height};
    if (screen::BeginSoftwareBlit(record, 0, &whole, &clipped, 0) < 0) return -1;
    const screen::SoftBlitBridge& b = screen::Bridge();
    DrawMemImgStretched(b.dest, b.source, &given, transparent, GetBlendGraphMemImg());
    screen::EndSoftwareBlit();
    return 0;
}

int DrawSurface2DTile(int x, int y, int tile, int transparent) {
    if (!OutputReady()) return -1;
    Surface2DRecord* record = GetSurface2DRecord(tile);
    if (!record) return -1;
    // Far edges past the int range are held at its end, beyond any draw area. A tile wholly
    // outside the area is done before anything else (a scrolled map draws many): the placement
    // only narrows the area.
    const int64_t right = int64_t(x) + record->width, bottom = int64_t(y) + record->height;
    {
        const Rect& area = GetDrawSettings().drawArea;
        if (x >= area.right || y >= area.bottom || right <= area.left || bottom <= area.top) return 0;
    }
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        MEMIMG view;
        const MEMIMG* src = TileMemImg(record, GetImageBodyRecord(record->body), &view);
        MEMIMG* dst = SoftTargetMemImg();
        if (src && dst) DrawMemImgAt(dst, src, x, y, transparent, GetBlendGraphMemImg());
        return 0;
    }
    const Rect& area = GetDrawSettings().drawArea;
    if (x >= area.right || y >= area.bottom || right <= area.left || bottom <= area.top) return 0;
    Rect clipped{x, y, int(std::min<int64_t>(right, INT32_MAX)), int(std::min<int64_t>(bottom, INT32_MAX))};
    ClipRectToRect_NoLock(&clipped, &area);
    if (screen::BlitShowsNothing(&clipped)) return 0;
    Rect source{clipped.left - x, clipped.top - y, clipped.right - x, clipped.bottom - y};
    if (screen::BeginSoftwareBlit(record, 1, &source, &clipped, 0) < 0) return -1;
    const screen::SoftBlitBridge& b = screen::Bridge();
    if (b.direct) {
        plat::dd::BltFast(b.directDest, b.directX, b.directY, b.directSource, &b.directSourceRect,
                          transparent != 0);
        return 0;
    }
    DrawMemImgAt(b.dest, b.source, x, y, transparent, GetBlendGraphMemImg());
    screen::EndSoftwareBlit();
    return 0;
}

}  // namespace softrender
