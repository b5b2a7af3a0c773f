// Boxes, outlines and points go into the untextured vertex batch, so runs of one kind share
// device calls; lines (a wide line or a quad each, whose pixels the device tests against the 2D
// roads' stepping, consecutive ones joined into one GL draw by the device), triangles (filled:
// up to four quads whose pixels the device tests against the 2D roads' fixed-point edge walk;
// outlined: three such lines) and the point and line sets are drawn at once. Positions are
// whole target pixels plus the target's offset, unshifted: the device samples pixel centres at
// integer positions.
#include "d3d/d3d_primitives.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "image/line_clip.h"
#include "image/triangle_walk.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"

using namespace d3d;
namespace p3 = plat::d3d;

namespace d3dshapes {

namespace {
D3DShapeFallbacks g_fallbacks{};
}  // namespace

const D3DShapeFallbacks& Fallbacks() {
    return g_fallbacks;
}

D3DDeviceData* CurrentRecord() {
    if (!Up()) return nullptr;
    int index = State().currentDevice;
    if (index < 0 || index >= kRecordCount) return nullptr;
    D3DDeviceData* r = &State().records[index];
    return r->inUse ? r : nullptr;
}

uint32_t ModulatedColour(uint32_t colour) {
    int r = 0, g = 0, b = 0;
    screen::SplitScreenColorValue_NoLock(colour, &r, &g, &b);
    uint32_t d = State().diffuse;
    uint32_t mr = uint32_t(r) * ((d >> 16) & 255) / 255, mg = uint32_t(g) * ((d >> 8) & 255) / 255,
             mb = uint32_t(b) * (d & 255) / 255;
    return (d & 0xFF000000u) | (mr & 255) << 16 | (mg & 255) << 8 | (mb & 255);
}

void PrepareUntextured(D3DDeviceData* r, bool dropWhenForced) {
    int index = State().currentDevice;
    G_D3D_BeginSceneIfNeeded();
    if (r->texture || (dropWhenForced && r->force)) {
        G_D3D_FlushDeviceVertexBatch(index);
        r->textureChanged = 1;
        if (r->texture) r->programDirty = 1;
        r->texture = nullptr;
    }
    G_D3D_SetupDrawStates(nullptr, GetDrawSettings().zEnable ? kDrawUseZ : 0);
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
}

void DrawNow(D3DDeviceData* r, int primitiveType, const ColorVertex* vertices, int count) {
    if (count <= 0 || r->skipDraw) return;
    p3::DrawPrimitive(r->device, p3::PrimitiveType(primitiveType), p3::kFvfColor, vertices, count);
}

void EndStep() {
    if (State().endSceneEachCall) G_D3D_EndDeviceScene(State().currentDevice);
}

void ShapeQuadOrder(const float (&corners)[4][2], int (&order)[6]) {
    const float(&c)[4][2] = corners;
    // Both triangles turn the way a culling device keeps.
    const bool turned =
        (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]) <= 0;
    const int o[6] = {0, turned ? 2 : 1, turned ? 1 : 2, 1, turned ? 2 : 3, turned ? 3 : 2};
    std::copy(o, o + 6, order);
}

void WriteShapeQuad(const float (&corners)[4][2], uint32_t colour, const int32_t (&shape)[8],
                    p3::ColorShapeVertex* out) {
    const float z = GetDrawSettings().draw2DZ;
    const float(&c)[4][2] = corners;
    int order[6];
    ShapeQuadOrder(corners, order);
    for (int i = 0; i < 6; ++i) {
        out[i] = p3::ColorShapeVertex{c[order[i]][0], c[order[i]][1], z, 1.0f, colour, {}};
        memcpy(out[i].shape, shape, sizeof out[i].shape);
    }
}

void DrawShapeQuad(D3DDeviceData* r, const float (&corners)[4][2], uint32_t colour,
                   const int32_t (&shape)[8]) {
    if (r->skipDraw) return;
    p3::ColorShapeVertex v[6];
    WriteShapeQuad(corners, colour, shape, v);
    p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfColorShape, v, 6);
}

void DrawShapeVertices(D3DDeviceData* r, int primitiveType, const float (*at)[2], int count, uint32_t colour,
                       const int32_t (&shape)[8]) {
    if (r->skipDraw || count > 2) return;
    const float z = GetDrawSettings().draw2DZ;
    p3::ColorShapeVertex v[2];
    for (int i = 0; i < count; ++i) {
        v[i] = p3::ColorShapeVertex{at[i][0], at[i][1], z, 1.0f, colour, {}};
        memcpy(v[i].shape, shape, sizeof v[i].shape);
    }
    p3::DrawPrimitive(r->device, p3::PrimitiveType(primitiveType), p3::kFvfColorShape, v, count);
}

}  // namespace d3dshapes

void InstallD3DShapeFallbacks(const D3DShapeFallbacks* fallbacks) {
    d3dshapes::g_fallbacks = fallbacks ? *fallbacks : D3DShapeFallbacks{};
}

using namespace d3dshapes;

namespace {

// The draw-target offset and the 2D depth every vertex of a call gets.
struct Placement {
    float dx, dy, z;
};
Placement Place() {
    const DrawSettings& ds = GetDrawSettings();
    return Placement{float(ds.targetRect[0]), float(ds.targetRect[1]), ds.draw2DZ};
}

// Room for n vertices of one primitive type in the batch: a batch of another type, or one
// too full, goes to the device first.
uint8_t* Reserve(D3DDeviceData* r, int primitiveType, int n) {
    int t = r->vertexType;
    if ((r->pending > 0 && r->primitiveType != primitiveType) || r->pending + n > kBatchCapacity[t])
        G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    r->primitiveType = primitiveType;
    return r->writePos;
}

void Put(uint8_t* at, int i, float x, float y, float z, uint32_t diffuse) {
    ColorVertex v{x, y, z, 1.0f, diffuse};
    memcpy(at + size_t(i) * sizeof v, &v, sizeof v);
}

void Commit(D3DDeviceData* r, int n) {
    r->writePos += n * kVertexStride[r->vertexType];
    r->pending += n;
}

// The batched shapes' frame: the early outs, the states, n vertices written by write(at), the
// end step.
template <class Soft, class Write>
int Batched(int primitiveType, int n, bool dropWhenForced, Soft soft, Write write) {
    if (!Up()) return -1;
    if (State().softwareDrawing) return soft();
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    PrepareUntextured(r, dropWhenForced);
    // Untextured drawing has vertex type 0 once the program is applied; a skip-draw record
    // keeps its type, which the batch then discards.
    if (r->vertexType != 0) return 0;
    uint8_t* at = Reserve(r, primitiveType, n);
    write(at);
    Commit(r, n);
    EndStep();
    return 0;
}

// The set colour: each channel of the screen value widened to 8 bits, the entry's parameter
// as alpha.
uint32_t SetColour(uint32_t colour, int parameter) {
    const ColorFormat* f = screen::GetScreenColorFormat_NoLock();
    auto widen = [&](uint32_t mask, int shift, int width) -> uint32_t {
        if (!f || width <= 0) return 0;
        uint32_t v = (colour & mask) >> shift;
        if (v == 0) return 0;
        return std::min<uint32_t>(255, (v * 256 - 1) / ((1u << width) - 1));
    };
    uint32_t r = f ? widen(f->redMask, f->redShift, f->redWidth) : 0;
    uint32_t g = f ? widen(f->greenMask, f->greenShift, f->greenWidth) : 0;
    uint32_t b = f ? widen(f->blueMask, f->blueShift, f->blueWidth) : 0;
    return uint32_t(parameter & 0xFF) << 24 | r << 16 | g << 8 | b;
}

// The sets' frame: flush, scene, states; then the entries in device calls of 1000 vertices.
template <class Entry, class Emit>
int DrawSet(const Entry* entries, int count, int perEntry, int primitiveType, Emit emit) {
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    PrepareUntextured(r, true);
    // One array per kind, used only under the library lock.
    static ColorVertex pointArray[1000], lineArray[1000];
    ColorVertex* array = perEntry == 1 ? pointArray : lineArray;
    const Placement p = Place();
    int n = 0;
    for (int i = 0; entries && i < count; ++i) {
        emit(entries[i], p, array + n);
        n += perEntry;
        if (n == 1000) {
            DrawNow(r, primitiveType, array, n);
            n = 0;
        }
    }
    DrawNow(r, primitiveType, array, n);
    EndStep();
    return 0;
}

// A line on the pixels the 2D roads give it: its ends cut to the draw area as they cut them,
// then pixel i = 0 .. major - 1 along the longer axis from the first end (the last end left
// out), the shorter axis stepped floor(i * minor / major) pixels. One primitive around the pixels
// goes to the device, which tests each of its pixels against the same stepping.
struct SteppedLine {
    int32_t shape[8];
    float at[4][2];  // the wide line's two ends, or the quad's four corners
    bool wide;
};

// 1 with the line in *line; 0 for a line with no pixels in the draw area; -1 for a draw area too
// wide for the device's 32-bit test (over 65,000 pixels).
int PlanSteppedLine(int x1, int y1, int x2, int y2, SteppedLine* line) {
    // The area cut to the placed target, as the 2D roads cut it before they step a line: where
    // the cut ends a line its stepping starts afresh, so a line cut elsewhere covers other pixels.
    Rect a{};
    if (!screen::PlacedDrawAreaOnTarget(&a)) return 0;
    if (!shapewalk::ClipLineEnds(x1, y1, x2, y2, a.left, a.top, a.right, a.bottom)) return 0;
    const int64_t u = int64_t(x2) - x1, v = int64_t(y2) - y1;
    if (u == 0 && v == 0) return 0;
    const bool alongX = std::llabs(u) >= std::llabs(v);
    const int64_t major = alongX ? std::llabs(u) : std::llabs(v),
                  minor = alongX ? std::llabs(v) : std::llabs(u);
    if (uint64_t(major) * uint64_t(major + 1) >= (uint64_t(1) << 32)) return -1;
    const Placement p = Place();
    const int sx = u < 0 ? -1 : 1, sy = v < 0 ? -1 : 1;
    const int64_t x = x1 + int64_t(p.dx), y = y1 + int64_t(p.dy);
    // The step i along the longer axis and the shorter axis's j, each as the device's form of a
    // pixel's position; the pixel is on the line where its remainder minor i - major j lies in
    // 0 .. major - 1 and i in 0 .. major - 1 (all modulo 2^32, as the device works them).
    const uint32_t X[3] = {uint32_t(sx), 0, uint32_t(-sx * x)}, Y[3] = {0, uint32_t(sy), uint32_t(-sy * y)};
    const uint32_t(&step)[3] = alongX ? X : Y;
    const uint32_t(&side)[3] = alongX ? Y : X;
    const uint32_t M = uint32_t(major), m = uint32_t(minor);
    const int32_t shape[8] = {int32_t(m * step[0] - M * side[0]),
                              int32_t(m * step[1] - M * side[1]),
                              int32_t(m * step[2] - M * side[2]),
                              int32_t(M),
                              int32_t(step[0]),
                              int32_t(step[1]),
                              int32_t(step[2]),
                              int32_t(M - 1)};
    memcpy(line->shape, shape, sizeof shape);
    // The device position of step i, j pixels across.
    const double slope = double(minor) / double(major);
    auto at = [&](double i, double j, float* out) {
        const double along = (alongX ? sx : sy) * i, across = (alongX ? sy : sx) * j;
        out[0] = float(double(x) + (alongX ? along : across));
        out[1] = float(double(y) + (alongX ? across : along));
    };
    // The stepped pixel lies less than a pixel below the exact slope: a band from a pixel and a
    // quarter below it to a quarter above holds it clear of the GL's rounding. A wide line a
    // pixel either side of the band's middle, a pixel beyond each end, bounds it in one
    // primitive; else a quad, half a pixel beyond each end, in two. The GL cuts a wide line by its
    // middle where it leaves the clip volume, which would lose the pixels beside it there: the
    // volume reaches p3::ClipGuard pixels beyond the target, and a line whose wide form reaches
    // past that takes the quad.
    at(-1.0, -slope - 0.5, line->at[0]);
    at(double(major), double(major) * slope - 0.5, line->at[1]);
    const DrawSettings& ds = GetDrawSettings();
    const double gx = p3::ClipGuard(ds.targetWidth) - 2.5, gy = p3::ClipGuard(ds.targetHeight) - 2.5;
    auto inside = [&](const float* e) {
        const double tx = double(e[0]) - p.dx, ty = double(e[1]) - p.dy;
        return tx >= -gx && ty >= -gy && tx <= ds.targetWidth + gx && ty <= ds.targetHeight + gy;
    };
    line->wide = p3::WideShapeLines() && inside(line->at[0]) && inside(line->at[1]);
    if (!line->wide) {
        const double ends[2] = {-0.5, double(major) - 0.5};
        for (int e = 0; e < 2; ++e)
            for (int below = 0; below < 2; ++below)
                at(ends[e], ends[e] * slope + (below ? 0.25 : -1.25), line->at[below * 2 + e]);
    }
    return 1;
}

// Draws a planned line on the device whose untextured states are set.
void PutSteppedLine(D3DDeviceData* r, const SteppedLine& line, uint32_t colour) {
    // As in the batch: untextured drawing has vertex type 0 once the program is applied.
    if (r->vertexType != 0) return;
    const int32_t(&shape)[8] = line.shape;
    if (line.wide)
        DrawShapeVertices(r, p3::kLineList, line.at, 2, ModulatedColour(colour), shape);
    else
        DrawShapeQuad(r, line.at, ModulatedColour(colour), shape);
}

// One line, framed: 0, or -1 without a device or for a draw area too wide.
int DrawSteppedLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    SteppedLine line;
    const int planned = PlanSteppedLine(x1, y1, x2, y2, &line);
    if (planned <= 0) return planned;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    PrepareUntextured(r, false);
    PutSteppedLine(r, line, colour);
    EndStep();
    return 0;
}

// ---------------------------------------------------------------- the 2D roads' solid triangle

// Whether the corners lie where the 2D roads' fixed point holds them without a sum wrapping.
bool InFixedRange(const int (&xs)[3], const int (&ys)[3]) {
    for (const int* v : {xs, ys}) {
        const int lo = std::min({v[0], v[1], v[2]}), hi = std::max({v[0], v[1], v[2]});
        if (lo < shapewalk::kFixedLeast || hi > shapewalk::kFixedMost ||
            int64_t(hi) - lo >= shapewalk::kFixedSpread)
            return false;
    }
    return true;
}

// The quad of the rows first .. end - 1 of a triangle's run between the edges l and r, on the
// pixels the shared fill rule gives them: a pixel's centre on or right of the left edge and left
// of the right one. The quad bounds pixels of the draw area (clip, target coordinates) and names
// two forms the device tests every pixel (x, y) against: (x - l.x0) l.dy - (y - l.y0) l.dx >= 0
// and (y - r.y0) r.dx - (x - r.x0) r.dy - 1 >= 0. The quads written to out (0 or 1); -1 where a
// form's values over the quad do not fit the device's 32 bits.
int RunQuad(const shapewalk::Edge& l, const shapewalk::Edge& r, int64_t first, int64_t end, const Rect& clip,
            ShapeQuad* out) {
    const int64_t y0 = std::max<int64_t>(first, clip.top), y1 = std::min<int64_t>(end, clip.bottom);
    if (y0 >= y1) return 0;
    // The edges are straight over the run: their columns at its first and last rows bound it.
    const int64_t a = std::max<int64_t>(clip.left, std::min(l.FirstColumn(y0), l.FirstColumn(y1 - 1)));
    const int64_t b = std::min<int64_t>(clip.right, std::max(r.FirstColumn(y0), r.FirstColumn(y1 - 1)));
    if (a >= b) return 0;
    auto left = [&](int64_t x, int64_t y) { return (x - l.x0) * l.dy - (y - l.y0) * l.dx; };
    auto right = [&](int64_t x, int64_t y) { return (y - r.y0) * r.dx - (x - r.x0) * r.dy - 1; };
    int64_t range[2][2] = {{INT64_MAX, INT64_MIN}, {INT64_MAX, INT64_MIN}};
    for (int64_t x : {a, b - 1})
        for (int64_t y : {y0, y1 - 1})
            for (int f = 0; f < 2; ++f) {
                const int64_t v = f ? right(x, y) : left(x, y);
                range[f][0] = std::min(range[f][0], v), range[f][1] = std::max(range[f][1], v);
            }
    if (range[0][1] < 0 || range[1][1] < 0) return 0;
    for (const auto& f : range)
        if (f[1] - f[0] >= int64_t(UINT32_MAX)) return -1;
    // The forms in the device's pixel positions (x + ox, y + oy), modulo 2^32; a value from 0 to
    // the form's largest over the quad passes, one below 0 wraps beyond it.
    const DrawSettings& ds = GetDrawSettings();
    const int64_t ox = ds.targetRect[0], oy = ds.targetRect[1];
    const uint32_t lc = uint32_t(-(l.x0 + ox) * l.dy + (l.y0 + oy) * l.dx);
    const uint32_t rc = uint32_t(-(r.y0 + oy) * r.dx + (r.x0 + ox) * r.dy - 1);
    const int32_t shape[8] = {int32_t(l.dy),  int32_t(-l.dx), int32_t(lc), int32_t(uint32_t(range[0][1] + 1)),
                              int32_t(-r.dy), int32_t(r.dx),  int32_t(rc), int32_t(uint32_t(range[1][1]))};
    // The quad follows the edges a pixel outside each (clear of the GL's rounding) where they stay
    // within the run's columns; else the columns' own side. Rows run from y0 to y1; a device
    // pixel's centre is its whole position.
    const double top = double(y0) - 0.5, bottom = double(y1) - 0.5;
    auto edge = [](const shapewalk::Edge& e, double y, double by) {
        return double(e.x0) + (y - double(e.y0)) * double(e.dx) / double(e.dy) + by;
    };
    double xs[4] = {edge(l, top, -1.0), edge(r, top, 1.0), edge(l, bottom, -1.0), edge(r, bottom, 1.0)};
    if (std::min(xs[0], xs[2]) < double(a) - 0.5 || xs[1] < xs[0] || xs[3] < xs[2])
        xs[0] = xs[2] = double(a) - 0.5;
    if (std::max(xs[1], xs[3]) > double(b) - 0.5 || xs[1] < xs[0] || xs[3] < xs[2])
        xs[1] = xs[3] = double(b) - 0.5;
    const float ft = float(top + double(oy)), fb = float(bottom + double(oy));
    *out = ShapeQuad{{{float(xs[0] + double(ox)), ft},
                      {float(xs[1] + double(ox)), ft},
                      {float(xs[2] + double(ox)), fb},
                      {float(xs[3] + double(ox)), fb}},
                     {}};
    memcpy(out->shape, shape, sizeof shape);
    return 1;
}

}  // namespace

// One quad above the middle corner's row and one from it down.
int d3dshapes::SteppedTriangleQuads(const int (&xs)[3], const int (&ys)[3],
                                    ShapeQuad (&out)[kTriangleQuads]) {
    if (!InFixedRange(xs, ys)) return -1;
    shapewalk::TriangleRows rows;
    const int32_t cx[3] = {xs[0], xs[1], xs[2]}, cy[3] = {ys[0], ys[1], ys[2]};
    // Collinear or repeated corners draw nothing there.
    if (!shapewalk::TriangleRowsOf(cx, cy, &rows)) return 0;
    const DrawSettings& ds = GetDrawSettings();
    Rect clip = ds.drawArea;
    const Rect target{0, 0, ds.targetWidth, ds.targetHeight};
    ClipRectToRect_NoLock(&clip, &target);
    if (clip.right <= clip.left || clip.bottom <= clip.top) return 0;
    int n = 0;
    const int64_t bounds[3] = {rows.top, rows.middle, rows.bottom};
    for (int k = 0; k < 2; ++k) {
        const int quads = RunQuad(rows.left[k], rows.right[k], bounds[k], bounds[k + 1], clip, out + n);
        if (quads < 0) return -1;
        n += quads;
    }
    return n;
}

int G_D3D_FillBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!Up()) return -1;
    if (State().softwareDrawing)
        return Fallbacks().fillBox ? Fallbacks().fillBox(x1, y1, x2, y2, colour) : -1;
    const DrawSettings& ds = GetDrawSettings();
    Rect box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    ClipRectToRect_NoLock(&box, &ds.drawArea);
    if (box.left == box.right || box.top == box.bottom) return 0;
    return Batched(
        p3::kTriangleList, 6, true, [] { return -1; },
        [&](uint8_t* at) {
            const Placement p = Place();
            float l = float(box.left) + p.dx, t = float(box.top) + p.dy;
            float rt = float(box.right) + p.dx, b = float(box.bottom) + p.dy;
            // Flat shading takes each triangle's first vertex: only those carry the colour.
            uint32_t c = ModulatedColour(colour);
            Put(at, 0, l, t, p.z, c);
            Put(at, 1, rt, t, p.z, 0);
            Put(at, 2, l, b, p.z, 0);
            Put(at, 3, rt, b, p.z, c);
            Put(at, 4, l, b, p.z, 0);
            Put(at, 5, rt, t, p.z, 0);
        });
}

int G_D3D_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (!Up()) return -1;
    if (State().softwareDrawing) return Fallbacks().line ? Fallbacks().line(x1, y1, x2, y2, colour) : -1;
    return DrawSteppedLine(x1, y1, x2, y2, colour);
}

namespace {

// The closed outline through the corners, each side the line the 2D roads step, leaving its last
// end out, on a device whose untextured states are set: 0, or -1 where a side is too wide.
int PutSteppedOutline(D3DDeviceData* r, const int* xs, const int* ys, int corners, uint32_t colour) {
    int result = 0;
    for (int i = 0; i < corners; ++i) {
        SteppedLine line;
        const int next = (i + 1) % corners;
        const int planned = PlanSteppedLine(xs[i], ys[i], xs[next], ys[next], &line);
        if (planned < 0) result = -1;
        if (planned > 0) PutSteppedLine(r, line, colour);
    }
    EndStep();
    return result;
}

// A frame a pixel or less across: its four lines cover the same pixels more than once. They are
// stepped as the 2D roads step them, so each pixel is blended as often as there.
int DrawThinBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (Up()) G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    if (!Up()) return -1;
    if (State().softwareDrawing)
        return Fallbacks().boxOutline ? Fallbacks().boxOutline(x1, y1, x2, y2, colour) : -1;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    PrepareUntextured(r, true);
    const int l = std::min(x1, x2), t = std::min(y1, y2);
    const int rt = int(uint32_t(std::max(x1, x2)) - 1u), b = int(uint32_t(std::max(y1, y2)) - 1u);
    const int xs[4] = {l, rt, rt, l}, ys[4] = {t, t, b, b};
    return PutSteppedOutline(r, xs, ys, 4, colour);
}

}  // namespace

int G_D3D_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    auto soft = [&] { return Fallbacks().boxOutline ? Fallbacks().boxOutline(x1, y1, x2, y2, colour) : -1; };
    if (std::llabs(int64_t(x2) - x1) <= 1 || std::llabs(int64_t(y2) - y1) <= 1)
        return DrawThinBoxOutline(x1, y1, x2, y2, colour);
    return Batched(p3::kLineList, 8, false, soft, [&](uint8_t* at) {
        const Placement p = Place();
        float l = float(std::min(x1, x2)) + p.dx, t = float(std::min(y1, y2)) + p.dy;
        float rt = float(std::max(x1, x2)) + p.dx - 1, b = float(std::max(y1, y2)) + p.dy - 1;
        uint32_t c = ModulatedColour(colour);
        const float lines[4][4] = {
            {l, t, rt - 0.1f, t}, {rt, t, rt, b - 0.1f}, {l, b, rt + 0.9f, b}, {l, t + 1, l, b - 0.1f}};
        for (int i = 0; i < 4; ++i) {
            Put(at, 2 * i, lines[i][0], lines[i][1], p.z, c);
            Put(at, 2 * i + 1, lines[i][2], lines[i][3], p.z, c);
        }
    });
}

int G_D3D_DrawPoint(int x, int y, uint32_t colour) {
    auto soft = [&] { return Fallbacks().point ? Fallbacks().point(x, y, colour) : -1; };
    return Batched(p3::kPointList, 1, false, soft, [&](uint8_t* at) {
        const Placement p = Place();
        Put(at, 0, float(x) + p.dx, float(y) + p.dy, p.z, ModulatedColour(colour));
    });
}

int G_D3D_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (Up()) G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    if (!Up()) return -1;
    if (State().softwareDrawing)
        return Fallbacks().triangle ? Fallbacks().triangle(x1, y1, x2, y2, x3, y3, colour, fill) : -1;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    PrepareUntextured(r, true);
    const uint32_t c = ModulatedColour(colour);
    const int xs[3] = {x1, x2, x3}, ys[3] = {y1, y2, y3};
    // The outline is the three lines the 2D roads step.
    if (!fill) return PutSteppedOutline(r, xs, ys, 3, colour);
    ShapeQuad quads[kTriangleQuads];
    const int n = SteppedTriangleQuads(xs, ys, quads);
    if (n > 0 && !r->skipDraw) {
        p3::ColorShapeVertex v[kTriangleQuads * 6];
        for (int i = 0; i < n; ++i) WriteShapeQuad(quads[i].corners, c, quads[i].shape, v + 6 * i);
        p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfColorShape, v, 6 * n);
    }
    if (n < 0) {
        // Corners beyond the 2D roads' fixed point: the triangle itself.
        const Placement p = Place();
        ColorVertex v[3] = {{float(x1) + p.dx, float(y1) + p.dy, p.z, 1.0f, c},
                            {float(x2) + p.dx, float(y2) + p.dy, p.z, 1.0f, c},
                            {float(x3) + p.dx, float(y3) + p.dy, p.z, 1.0f, c}};
        // Wide as the corners may be, the winding is worked out without overflow.
        // Each difference needs 33 bits, so each product 65.
        if (__int128(int64_t(x2) - x1) * (int64_t(y3) - y1) -
                __int128(int64_t(y2) - y1) * (int64_t(x3) - x1) <=
            0)
            std::swap(v[1], v[2]);
        DrawNow(r, p3::kTriangleList, v, 3);
    }
    EndStep();
    return 0;
}

int G_D3D_DrawPointSet(const PixelArrayEntry* entries, int count) {
    return DrawSet(
        entries, count, 1, p3::kPointList, [](const PixelArrayEntry& e, const Placement& p, ColorVertex* v) {
            v[0] = ColorVertex{float(e.x) + p.dx, float(e.y) + p.dy, p.z, 1.0f, SetColour(e.colour, e.param)};
        });
}

int G_D3D_DrawLineSet(const LineArrayEntry* entries, int count) {
    return DrawSet(entries, count, 2, p3::kLineList,
                   [](const LineArrayEntry& e, const Placement& p, ColorVertex* v) {
                       uint32_t c = SetColour(e.colour, e.param);
                       v[0] = ColorVertex{float(e.x1) + p.dx, float(e.y1) + p.dy, p.z, 1.0f, c};
                       v[1] = ColorVertex{float(e.x2) + p.dx, float(e.y2) + p.dy, p.z, 1.0f, c};
                   });
}
