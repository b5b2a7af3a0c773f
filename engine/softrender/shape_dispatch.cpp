// The dispatch frame of the software shapes: memory screen straight, or the 3D batch flushed,
// the shape's rectangle locked through the bridge, drawn, copied back and unlocked.
#include "softrender/shape_dispatch.h"

#include <algorithm>

#include "base/log.h"
#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/circle_ellipse.h"
#include "softrender/flood_fill.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

// Whether a lock rectangle cut to the draw area keeps no pixel.
bool LockShowsNothing(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Whether the shapes can be blended into the draw target: into a target with an alpha channel
// blend modes above 4 cannot, which is said in the log rather than drawn as nothing.
bool BlendsOnTarget() {
    const MEMIMG* target = screen::CurrentTarget2D().image;
    if (!target || !target->alphaFlag || uint32_t(GetDrawSettings().blendMode) <= 4) return true;
    WriteLogText("アルファチャンネル付きの描画対象には、ブレンドモード 5 以上では図形を描画できません\n");
    return false;
}

// The frame around one shape. draw(image, colour, clip) draws it; skipLocked says the shape
// has nothing to draw on the locked path (a line of one point); lock is the rectangle the shape
// may touch.
template <class Draw>
int RunFrame(Rect lock, bool skipLocked, uint32_t colour, Draw draw) {
    if (!SoftOutputReady() || !BlendsOnTarget()) return -1;
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        if (MEMIMG* target = SoftShapeTarget()) draw(target, colour, nullptr);
        return 0;
    }
    ReleaseDeviceSurfaces();
    if (skipLocked) return 0;
    // Drawing stays inside what is locked. A shape wholly outside the draw area has nothing to
    // lock and draws nothing: 0, as on the other roads.
    Rect clip = lock;
    ClipRectToRect_NoLock(&clip, &GetDrawSettings().drawArea);
    if (LockShowsNothing(clip) || screen::BlitShowsNothing(&lock)) return 0;
    if (screen::BeginSoftwareBlit(nullptr, 0, nullptr, &lock, 0, &colour, nullptr) < 0) return -1;
    draw(screen::Bridge().dest, colour, &clip);
    screen::EndSoftwareBlit();
    return 0;
}

// Coordinates widened to 64 bits for the lock rectangles, saturated back.
int32_t Sat(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

bool SoftOutputReady() {
    const screen::ScreenState& s = screen::Screen();
    return s.gdiOutput || s.object;
}

MEMIMG* SoftShapeTarget() {
    // The mask has no memory image of its own yet; shapes land in the draw target's image.
    return SoftTargetMemImg();
}

void ReleaseDeviceSurfaces() {
    const screen::ScreenNeighbourOps& n = screen::Neighbours();
    screen::CallSlot(n.flushVertexBatch, 0);
    if (screen::Screen().endSceneBefore2D) screen::CallSlot(n.endScene, 0);
}

int SoftFillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    const Rect lock{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return RunFrame(lock, false, colour, [&](MEMIMG* img, uint32_t c, const Rect* clip) {
        const Rect r{x1, y1, x2, y2};
        BlendFillMemImgRect(img, &r, c, clip);
    });
}

int SoftDrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    const Rect lock{std::min(x1, x2), std::min(y1, y2), Sat(int64_t(std::max(x1, x2)) + 1),
                    Sat(int64_t(std::max(y1, y2)) + 1)};
    return RunFrame(lock, x1 == x2 && y1 == y2, colour, [&](MEMIMG* img, uint32_t c, const Rect* clip) {
        DrawLineOnMemImg(img, x1, y1, x2, y2, c, clip);
    });
}

int SoftDrawPixel(int x, int y, uint32_t colour) {
    const Rect lock{x, y, Sat(int64_t(x) + 1), Sat(int64_t(y) + 1)};
    return RunFrame(lock, false, colour, [&](MEMIMG* img, uint32_t c, const Rect* clip) {
        DrawPixelOnMemImg(img, x, y, c, clip);
    });
}

int SoftDrawCircle(int x, int y, int r, uint32_t colour, int fill) {
    const int64_t e = int64_t(r) + 1;
    const Rect lock{Sat(x - e), Sat(y - e), Sat(x + e), Sat(y + e)};
    // A radius of 0 is the centre pixel on every road.
    return RunFrame(lock, false, colour, [&](MEMIMG* img, uint32_t c, const Rect* clip) {
        DrawCircleOnMemImg(img, x, y, r, c, fill, clip);
    });
}

int SoftDrawEllipse(int x, int y, int rx, int ry, uint32_t colour, int fill) {
    // Tall ellipses reach a few rows past their radius; the lock covers those rows too.
    const int64_t ex = std::llabs(int64_t(rx)) + 1, ey = EllipseRowBound(rx, ry) + 1;
    const Rect lock{Sat(x - ex), Sat(y - ey), Sat(x + ex), Sat(y + ey)};
    return RunFrame(lock, rx == 0 || ry == 0, colour, [&](MEMIMG* img, uint32_t c, const Rect* clip) {
        DrawEllipseOnMemImg(img, x, y, rx, ry, c, fill, clip);
    });
}

int SoftDrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    // Corners in any order give the box between them, as a filled box does.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int32_t p = GetDrawSettings().blendParam;
    const int xr = WrapAdd(x2, -1), yb = WrapAdd(y2, -1);
    const LineArrayEntry lines[4] = {
        {x1, y1, xr, y1, colour, p},
        {xr, y1, xr, yb, colour, p},
        {xr, yb, x1, yb, colour, p},
        {x1, yb, x1, y1, colour, p},
    };
    return DrawLineArray2D(lines, 4);
}

int SoftDrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (!BlendsOnTarget()) return -1;
    if (fill == 1) {
        const SoftTriangleVertex corners[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
        return SoftDrawTriangleGraph(corners, nullptr, 0, colour);
    }
    const int32_t p = GetDrawSettings().blendParam;
    const LineArrayEntry lines[3] = {
        {x1, y1, x2, y2, colour, p},
        {x2, y2, x3, y3, colour, p},
        {x3, y3, x1, y1, colour, p},
    };
    return DrawLineArray2D(lines, 3);
}

int SoftFloodFill(int x, int y, uint32_t colour, uint32_t border) {
    if (!SoftOutputReady()) return -1;
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        if (MEMIMG* target = SoftShapeTarget()) FloodFillMemImg(target, x, y, colour, border);
        return 0;
    }
    ReleaseDeviceSurfaces();
    // The region is unknown before the fill: the whole draw area is locked, its pixels read in.
    const Rect area = GetDrawSettings().drawArea;
    const bool seedRegion = border == 0xFFFFFFFFu;
    // A draw area placed wholly off the target has nothing to fill.
    if (screen::BlitShowsNothing(&area)) return 0;
    if (screen::BeginSoftwareBlit(nullptr, 0, nullptr, &area, 0, &colour, seedRegion ? nullptr : &border) < 0)
        return -1;
    FloodFillMemImg(screen::Bridge().dest, x, y, colour, border);
    screen::EndSoftwareBlit();
    return 0;
}

namespace {

// The lock rectangle spans every entry's points, one past the farthest.
void Extend(int64_t* box, int x, int y) {
    box[0] = std::min<int64_t>(box[0], x), box[1] = std::min<int64_t>(box[1], y);
    box[2] = std::max<int64_t>(box[2], x), box[3] = std::max<int64_t>(box[3], y);
}
void ExtendBy(int64_t* box, const LineArrayEntry& e) {
    Extend(box, e.x1, e.y1), Extend(box, e.x2, e.y2);
}
void ExtendBy(int64_t* box, const PixelArrayEntry& e) {
    Extend(box, e.x, e.y);
}

// A caller's list of pixels or lines: straight on the memory screen, or through the bridge over
// the list's bounding box.
template <class Entry, class Draw>
int DrawEntrySet2D(const Entry* entries, int count, Draw draw) {
    if (!SoftOutputReady()) return -1;
    const screen::PlacedDrawArea placed;
    if (!placed.Lands()) return 0;
    if (screen::ScreensAreMemImgs()) {
        if (MEMIMG* target = SoftShapeTarget()) draw(target, entries, count, nullptr);
        return 0;
    }
    ReleaseDeviceSurfaces();
    if (count <= 0 || !entries) return 0;
    int64_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < count; i++) ExtendBy(box, entries[i]);
    const Rect lock{Sat(box[0]), Sat(box[1]), Sat(box[2] + 1), Sat(box[3] + 1)};
    Rect clip = lock;
    ClipRectToRect_NoLock(&clip, &GetDrawSettings().drawArea);
    // Wholly outside the draw area, or placed off the target: nothing to draw.
    if (LockShowsNothing(clip) || screen::BlitShowsNothing(&lock)) return 0;
    if (screen::BeginSoftwareBlit(nullptr, 0, nullptr, &lock, 0) < 0) return -1;
    draw(screen::Bridge().dest, entries, count, &clip);
    screen::EndSoftwareBlit();
    return 0;
}

}  // namespace

int DrawLineArray2D(const LineArrayEntry* entries, int count) {
    if (!BlendsOnTarget()) return -1;
    return DrawEntrySet2D(entries, count, [](MEMIMG* img, const LineArrayEntry* e, int n, const Rect* clip) {
        DrawLineSetOnMemImg(img, e, n, clip);
    });
}

int DrawPixelArray2D(const PixelArrayEntry* entries, int count) {
    return DrawEntrySet2D(entries, count, [](MEMIMG* img, const PixelArrayEntry* e, int n, const Rect* clip) {
        DrawPixelSetOnMemImg(img, e, n, clip);
    });
}

}  // namespace softrender
