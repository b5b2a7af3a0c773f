// Circles and axis-aligned ellipses on the 3D device, walked with the software renderer's
// integer walks so that both cover the same pixels: a filled circle becomes one point or quad
// whose pixels the device tests against the walk's closed form; a filled shape beyond that becomes
// one horizontal line per row, drawn at once, with a row map so that no row is drawn twice
// (translucent fills show no seams); an outline becomes points, sent forty at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/memory.h"
#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "image/circle_walk.h"
#include "image/ellipse_walk.h"

using namespace d3d;
using namespace d3dshapes;
namespace p3 = plat::d3d;

namespace {

constexpr int kPointBatch = 40;
// The largest radius whose disc the device tests in 32-bit arithmetic.
constexpr int kLargestTestedDisc = 16383;

// Where one shape call draws: the edges in device pixels (last column and row inside), the
// vertex colour and depth, the row map of filled shapes and the points collected so far.
struct ShapeCanvas {
    D3DDeviceData* r;
    int64_t L, T, R1, B1;
    uint8_t* rowMap;
    ColorVertex points[kPointBatch];
    int collected;

    void span(int64_t y, int64_t xa, int64_t xb) {
        if (xb < L || xa > R1 || y < T || y < 0 || y > B1 || rowMap[y]) return;
        rowMap[y] = 1;
        ColorVertex line[2] = {points[0], points[0]};
        line[0].x = float(xa < L ? L : xa);
        line[0].y = float(y);
        // One column past the last pixel: the device leaves out a line's last pixel.
        line[1].x = float((xb > R1 ? R1 : xb) + 1);
        line[1].y = float(y);
        DrawNow(r, p3::kLineList, line, 2);
    }
    void point(int64_t x, int64_t y) {
        // Points left of the area pass here (an unsigned compare) and the viewport drops them.
        if (y < T || y > B1 || uint64_t(x) > uint64_t(R1)) return;
        points[collected].x = float(x);
        points[collected].y = float(y);
        if (++collected == kPointBatch) sendPoints();
    }
    void sendPoints() {
        DrawNow(r, p3::kPointList, points, collected);
        collected = 0;
    }
};

// The frame's steps up to the walk. False with result set when the call ends here.
bool Open(ShapeCanvas& c, int64_t& cx, int64_t& cy, uint32_t colour, int fill, const char* name,
          int& result) {
    D3DDeviceData* r = CurrentRecord();
    result = -1;
    if (!r) return false;
    PrepareUntextured(r, true);
    const DrawSettings& ds = GetDrawSettings();
    const int64_t dx = ds.targetRect[0], dy = ds.targetRect[1];
    c.r = r;
    c.L = ds.drawArea.left + dx;
    c.T = ds.drawArea.top + dy;
    c.R1 = ds.drawArea.right + dx - 1;
    c.B1 = ds.drawArea.bottom + dy - 1;
    cx += dx;
    cy += dy;
    const ColorVertex proto{0, 0, ds.draw2DZ, 1.0f, ModulatedColour(colour)};
    for (ColorVertex& v : c.points) v = proto;
    c.collected = 0;
    c.rowMap = nullptr;
    if (fill) {
        if (c.B1 < 0) {  // no row lies on the target: nothing to fill
            result = 0;
            EndStep();
            return false;
        }
        c.rowMap = static_cast<uint8_t*>(AllocTrackedZero_NoLock(int(c.B1 + 1), __FILE__, __LINE__));
        if (!c.rowMap) {
            // Nothing is drawn and the program runs on.
            char line[96];
            snprintf(line, sizeof line, "メモリの確保に失敗しました in %s\n", name);
            WriteLogText(line);
            return false;
        }
    }
    return true;
}

void Close(ShapeCanvas& c) {
    if (c.rowMap)
        FreeTracked_NoLock(c.rowMap);
    else
        c.sendPoints();
    EndStep();
}

// A filled circle of radius 0 to kLargestTestedDisc as one primitive over its square (a point, or
// a quad over the square's part in the draw area), whose pixels the device keeps where the walk
// would fill them. Consecutive discs of one kind reach the GL in one draw.
int DrawDisc(int cx, int cy, int r, uint32_t colour) {
    D3DDeviceData* record = CurrentRecord();
    if (!record) return -1;
    PrepareUntextured(record, true);
    const DrawSettings& ds = GetDrawSettings();
    const int64_t dx = ds.targetRect[0], dy = ds.targetRect[1];
    const int64_t X = cx + dx, Y = cy + dy;
    const int64_t left = std::max<int64_t>(X - r, ds.drawArea.left + dx),
                  right = std::min<int64_t>(X + r, ds.drawArea.right + dx - 1),
                  top = std::max<int64_t>(Y - r, ds.drawArea.top + dy),
                  bottom = std::min<int64_t>(Y + r, ds.drawArea.bottom + dy - 1);
    if (left <= right && top <= bottom) {
        const uint32_t c = ModulatedColour(colour);
        // One point as wide as the disc where the device draws one, centred on the area (the GL
        // drops a point whose centre it clips); else a quad over the square's part in the area.
        // Radius 0: the point alone, or the centre's row and column.
        const bool inside = X >= ds.drawArea.left + dx && X < ds.drawArea.right + dx &&
                            Y >= ds.drawArea.top + dy && Y < ds.drawArea.bottom + dy;
        if (inside && 2 * int64_t(r) + 1 <= p3::WidestShapePoint()) {
            const int32_t shape[8] = {int32_t(X), int32_t(Y), 2 * r + 1, r > 0 ? r * r : 1, 0, 0, 0, 0};
            const float centre[1][2] = {{float(X), float(Y)}};
            DrawShapeVertices(record, p3::kPointList, centre, 1, c, shape);
        } else {
            const float l = float(left) - 0.5f, t = float(top) - 0.5f, rt = float(right) + 0.5f,
                        b = float(bottom) + 0.5f;
            const float corners[4][2] = {{l, t}, {rt, t}, {l, b}, {rt, b}};
            // The closed form less r^2 below 0.
            const int32_t shape[8] = {int32_t(X), int32_t(Y), 0, r * r, 0, 0, 0, 0};
            const int32_t centre[8] = {0, 1, int32_t(-Y), 1, 1, 0, int32_t(-X), 0};
            DrawShapeQuad(record, corners, c, r > 0 ? shape : centre);
        }
    }
    EndStep();
    return 0;
}

}  // namespace

int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill) {
    if (Up()) G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    if (!Up()) return -1;
    if (State().softwareDrawing) return Fallbacks().circle ? Fallbacks().circle(cx, cy, r, colour, fill) : -1;
    if (fill && r >= 0 && r <= kLargestTestedDisc) return DrawDisc(cx, cy, r, colour);
    ShapeCanvas c;
    int64_t X = cx, Y = cy;
    int result = 0;
    if (!Open(c, X, Y, colour, fill, "G_D3D_DrawCircle", result)) return result;
    // The software renderer's walk, jumps included: a huge radius ends as quickly here.
    const shapewalk::WalkArea area{c.L, c.T, c.R1 + 1, c.B1 + 1};
    shapewalk::WalkCircle(
        X, Y, r, fill != 0, area, [&](int64_t y, int64_t xa, int64_t xb) { c.span(y, xa, xb); },
        [&](int64_t x, int64_t y) { c.point(x, y); });
    Close(c);
    return 0;
}

int G_D3D_DrawEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int fill) {
    if (Up()) G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    if (!Up()) return -1;
    // An ellipse of no width or height has nothing to draw, as on the 2D roads.
    if (rx == 0 || ry == 0) return 0;
    if (State().softwareDrawing)
        return Fallbacks().ellipse ? Fallbacks().ellipse(cx, cy, rx, ry, colour, fill) : -1;
    ShapeCanvas c;
    int64_t X = cx, Y = cy;
    int result = 0;
    if (!Open(c, X, Y, colour, fill, "G_D3D_DrawEllipse", result)) return result;
    // The walk starts near the first row the area shows and stops past the last, as the
    // software renderer's does.
    const shapewalk::Offsets rows(Y, c.T, c.B1 + 1);
    const int64_t firstRow = rows.Next(0), lastRow = rows.Last();
    // Points reach the device on columns 0 to R1; its viewport keeps the area.
    const shapewalk::Offsets columns(X, 0, c.R1 + 1);
    shapewalk::WalkEllipse(
        rx, ry, !fill,
        [&](int64_t RX) {
            if (fill) {
                c.span(Y, X - RX, X + RX);
            } else {
                c.point(X - RX, Y);
                c.point(X + RX, Y);
            }
        },
        [&](int64_t x, int64_t j) {
            if (fill) {
                c.span(Y + j, X - x, X + x);
                c.span(Y - j, X - x, X + x);
            } else {
                c.point(X - x, Y + j);
                c.point(X + x, Y + j);
                c.point(X - x, Y - j);
                c.point(X + x, Y - j);
            }
        },
        [&](int64_t j) {
            if (fill) {
                c.span(Y - j, X, X);
                c.span(Y + j, X, X);
            } else {
                c.point(X, Y - j);
                c.point(X, Y + j);
            }
        },
        lastRow, &columns, firstRow);
    Close(c);
    return 0;
}
