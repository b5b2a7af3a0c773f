// The colour primitives: lines (thick ones as a quad through the 2D vertex list), boxes, frames,
// circles, ellipses, triangles, pixels and caller lists of pixels and lines, each framed and
// handed to the 3D device or to the software shape routines.
#include "draw/draw_primitives.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "base/text_routines.h"
#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "draw/primitive_frame.h"
#include "graphics/graph_screen_ops.h"
#include "softrender/circle_ellipse.h"
#include "softrender/shape_dispatch.h"

namespace {

using namespace drawframe;

// Which routine takes a primitive.
enum class Lines { kHardwareAllowed, kSoftwareWhenFlagged };

// The use-3D test: the 3D flag, a device, and no software rendering.
bool Use3D() {
    return IsUsingTextureGraphs_NoLock() != 0;
}

// One primitive, after the early outs: the 3D choice (lines, frames and pixels give it up while
// hardware lines are off), the wait, the brackets around the device's or the software routine.
template <class Device, class Soft>
int DrawPrimitive(const Rect& affected, Lines lines, bool use3D, Device device, Soft soft) {
    WaitIfInactive();
    if (lines == Lines::kSoftwareWhenFlagged && GetGraphSystemSettings().useDirect3DForLinesOff)
        use3D = false;
    return Bracketed(affected, [&] { return use3D ? OnDeviceInBlendMode(affected, device) : soft(); });
}
template <class Device, class Soft>
int DrawPrimitive(const Rect& affected, Lines lines, Device device, Soft soft) {
    return DrawPrimitive(affected, lines, Use3D(), device, soft);
}

// The sets ask only for the 3D flag and a device: software rendering does not turn them away.
bool Use3DForSets() {
    return GetDrawSettings().useTextureGraphs == 1 && GetDirect3DInUseFlag_NoLock() &&
           GetCurrentDirect3DDevice_NoLock() != nullptr;
}

Rect Ordered(int x1, int y1, int x2, int y2) {
    return Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Bounds one past a position, kept in range.
int OnePast(int v) {
    return v == INT_MAX ? v : v + 1;
}
int Widen(int v, int64_t by) {
    return int(std::clamp<int64_t>(int64_t(v) + by, INT_MIN, INT_MAX));
}

// Whether a shape reaching halfWidth columns and halfHeight rows from its centre can meet the
// draw area. One that cannot draws nothing on any road and answers 0 at once, however far off
// and however large it is.
bool MeetsDrawArea(int x, int y, int64_t halfWidth, int64_t halfHeight) {
    const Rect& a = GetDrawSettings().drawArea;
    return int64_t(x) + halfWidth >= a.left && int64_t(x) - halfWidth < a.right &&
           int64_t(y) + halfHeight >= a.top && int64_t(y) - halfHeight < a.bottom;
}

Rect WholeTarget() {
    const DrawSettings& ds = GetDrawSettings();
    return Rect{0, 0, ds.targetWidth, ds.targetHeight};
}

}  // namespace

int DrawColorLine_NoLock(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness > 1) return DrawThickColorLine(x1, y1, x2, y2, colour, thickness);
    if (NothingToDraw()) return 0;
    Rect r = Ordered(x1, y1, x2, y2);
    r.right = OnePast(r.right), r.bottom = OnePast(r.bottom);
    return DrawPrimitive(
        r, Lines::kSoftwareWhenFlagged, [&] { return G_D3D_DrawLineSegment(x1, y1, x2, y2, colour); },
        [&] { return softrender::SoftDrawLine(x1, y1, x2, y2, colour); });
}

int DrawColorBox_NoLock(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return fill ? DrawFilledColorBox_NoLock(x1, y1, x2, y2, colour)
                : DrawColorBoxFrame_NoLock(x1, y1, x2, y2, colour);
}

int DrawFilledColorBox_NoLock(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NothingToDraw()) return 0;
    return DrawPrimitive(
        Ordered(x1, y1, x2, y2), Lines::kHardwareAllowed,
        [&] { return G_D3D_FillBox(x1, y1, x2, y2, colour); },
        [&] { return softrender::SoftFillBox(x1, y1, x2, y2, colour); });
}

int DrawColorBoxFrame_NoLock(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (NothingToDraw()) return 0;
    return DrawPrimitive(
        Ordered(x1, y1, x2, y2), Lines::kSoftwareWhenFlagged,
        [&] { return G_D3D_DrawBoxOutline(x1, y1, x2, y2, colour); },
        [&] { return softrender::SoftDrawBoxOutline(x1, y1, x2, y2, colour); });
}

int DrawColorCircle_NoLock(int x, int y, int radius, uint32_t colour, int fill) {
    if (NothingToDraw()) return 0;
    const bool use3D = Use3D();
    WaitIfInactive();
    if (radius < 0 || !MeetsDrawArea(x, y, radius, radius)) return 0;
    const int64_t e = int64_t(radius) + 1;
    const Rect r{Widen(x, -e), Widen(y, -e), Widen(x, e), Widen(y, e)};
    return Bracketed(r, [&] {
        return use3D ? OnDeviceInBlendMode(r, [&] { return G_D3D_DrawCircle(x, y, radius, colour, fill); })
                     : softrender::SoftDrawCircle(x, y, radius, colour, fill);
    });
}

int DrawColorEllipse_NoLock(int x, int y, int rx, int ry, uint32_t colour, int fill) {
    if (NothingToDraw()) return 0;
    const bool use3D = Use3D();
    WaitIfInactive();
    if (rx < 0 || ry < 0) return 0;
    // A zero radius is the back ends' to answer.
    if (rx > 0 && ry > 0 && !MeetsDrawArea(x, y, rx, softrender::EllipseRowBound(rx, ry))) return 0;
    // A tall ellipse reaches rows past its radius: the rectangle the mask and the device's
    // subtraction bracket holds them too.
    const int64_t ex = int64_t(rx) + 1, ey = softrender::EllipseRowBound(rx, ry) + 1;
    const Rect r{Widen(x, -ex), Widen(y, -ey), Widen(x, ex), Widen(y, ey)};
    return Bracketed(r, [&] {
        return use3D ? OnDeviceInBlendMode(r, [&] { return G_D3D_DrawEllipse(x, y, rx, ry, colour, fill); })
                     : softrender::SoftDrawEllipse(x, y, rx, ry, colour, fill);
    });
}

int DrawColorTriangle_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (NothingToDraw()) return 0;
    // The bounds start from a large left and top and a zero right and bottom. The solid triangle
    // draws its rightmost column and bottom row too, so the rectangle reaches one past them, or
    // the mask would drop those pixels and the front buffer not show them.
    const Rect r{std::min({16777215, x1, x2, x3}), std::min({16777215, y1, y2, y3}),
                 OnePast(std::max({0, x1, x2, x3})), OnePast(std::max({0, y1, y2, y3}))};
    return DrawPrimitive(
        r, Lines::kHardwareAllowed,
        [&] { return G_D3D_DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill); },
        [&] { return softrender::SoftDrawTriangle(x1, y1, x2, y2, x3, y3, colour, fill); });
}

int DrawColorPixel_NoLock(int x, int y, uint32_t colour) {
    if (NothingToDraw()) return 0;
    return DrawPrimitive(
        Rect{x, y, OnePast(x), OnePast(y)}, Lines::kSoftwareWhenFlagged,
        [&] { return G_D3D_DrawPoint(x, y, colour); },
        [&] { return softrender::SoftDrawPixel(x, y, colour); });
}

int DrawColorPixelArray_NoLock(const PixelArrayEntry* entries, int count) {
    if (NothingToDraw()) return 0;
    if (!entries) count = 0;
    return DrawPrimitive(
        WholeTarget(), Lines::kHardwareAllowed, Use3DForSets(),
        [&] { return G_D3D_DrawPointSet(entries, count); },
        [&] { return softrender::DrawPixelArray2D(entries, count); });
}

int DrawColorLineArray_NoLock(const LineArrayEntry* entries, int count) {
    if (NothingToDraw()) return 0;
    if (!entries) count = 0;
    return DrawPrimitive(
        WholeTarget(), Lines::kHardwareAllowed, Use3DForSets(),
        [&] { return G_D3D_DrawLineSet(entries, count); },
        [&] { return softrender::DrawLineArray2D(entries, count); });
}

// Flood fills have no 3D form: always the software fill, over the whole draw area.
int FloodFillScreen_NoLock(int x, int y, uint32_t colour, uint32_t border) {
    if (NothingToDraw()) return 0;
    WaitIfInactive();
    return Bracketed(GetDrawSettings().drawArea,
                     [&] { return softrender::SoftFloodFill(x, y, colour, border); });
}

int DrawThickColorLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness <= 0) thickness = 1;
    // Coinciding end points give the quad no direction: nothing to draw.
    if (x1 == x2 && y1 == y2) return 0;
    const float ax = float(int64_t(x2) - x1), ay = float(int64_t(y2) - y1);
    const float len = SqrtFloat(ax * ax + ay * ay);
    const float k = (1.0f / len) * (float(thickness) * 0.5f);
    const float ox = ay * k, oy = -ax * k;
    int r = 0, g = 0, b = 0;
    if (const GraphScreenOps& ops = ScreenOps(); ops.splitScreenColorValue)
        ops.splitScreenColorValue(colour, &r, &g, &b);
    const uint8_t cb = uint8_t(b), cg = uint8_t(g), cr = uint8_t(r);
    const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
    const Vertex2D quad[4] = {
        {fx1 + ox, fy1 + oy, 0, 0, cb, cg, cr, 255},
        {fx2 + ox, fy2 + oy, 0, 0, cb, cg, cr, 255},
        {fx1 - ox, fy1 - oy, 0, 0, cb, cg, cr, 255},
        {fx2 - ox, fy2 - oy, 0, 0, cb, cg, cr, 255},
    };
    DrawVertexList2D_NoLock(quad, 4, 5, kUntextured, 0);
    return 0;
}
