// Boxes, outlines and points go into the untextured vertex batch, so runs of one kind share
// device calls; lines (a wide line or a quad each, whose pixels the device tests against the 2D
// roads' stepping, consecutive ones joined into one GL draw by the device), triangles and the
// point and line sets are drawn at once. Positions are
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
#include "screen/screen.h"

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

void DrawShapeQuad(D3DDeviceData* r, const float (&corners)[4][2], uint32_t colour,
                   const int32_t (&shape)[8]) {
    if (r->skipDraw) return;
    const float z = GetDrawSettings().draw2DZ;
    const float(&c)[4][2] = corners;
    // Both triangles turn the way a culling device keeps.
    const bool turned =
        (c[1][0] - c[0][0]) * (c[2][1] - c[0][1]) - (c[1][1] - c[0][1]) * (c[2][0] - c[0][0]) <= 0;
    const int order[6] = {0, turned ? 2 : 1, turned ? 1 : 2, 1, turned ? 2 : 3, turned ? 3 : 2};
    p3::ColorShapeVertex v[6];
    for (int i = 0; i < 6; ++i) {
        v[i] = p3::ColorShapeVertex{c[order[i]][0], c[order[i]][1], z, 1.0f, colour, {}};
        memcpy(v[i].shape, shape, sizeof v[i].shape);
    }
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
// goes to the device, which tests each of its pixels against the same stepping. 0, or -1 without
// a device or for a draw area too wide for the device's 32-bit test (over 65,000 pixels).
int DrawSteppedLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    const Rect& a = GetDrawSettings().drawArea;
    if (a.right <= a.left || a.bottom <= a.top) return 0;
    if (!shapewalk::ClipLineEnds(x1, y1, x2, y2, a.left, a.top, a.right, a.bottom)) return 0;
    const int64_t u = int64_t(x2) - x1, v = int64_t(y2) - y1;
    if (u == 0 && v == 0) return 0;
    const bool alongX = std::llabs(u) >= std::llabs(v);
    const int64_t major = alongX ? std::llabs(u) : std::llabs(v),
                  minor = alongX ? std::llabs(v) : std::llabs(u);
    if (uint64_t(major) * uint64_t(major + 1) >= (uint64_t(1) << 32)) return -1;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    G_D3D_FlushDeviceVertexBatch(State().currentDevice);
    PrepareUntextured(r, false);
    // As in the batch: untextured drawing has vertex type 0 once the program is applied.
    if (r->vertexType != 0) return 0;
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
    // primitive; else a quad, half a pixel beyond each end, in two.
    if (p3::WideShapeLines()) {
        float ends[2][2];
        at(-1.0, -slope - 0.5, ends[0]);
        at(double(major), double(major) * slope - 0.5, ends[1]);
        DrawShapeVertices(r, p3::kLineList, ends, 2, ModulatedColour(colour), shape);
    } else {
        float corners[4][2];
        const double ends[2] = {-0.5, double(major) - 0.5};
        for (int e = 0; e < 2; ++e)
            for (int below = 0; below < 2; ++below)
                at(ends[e], ends[e] * slope + (below ? 0.25 : -1.25), corners[below * 2 + e]);
        DrawShapeQuad(r, corners, ModulatedColour(colour), shape);
    }
    EndStep();
    return 0;
}

}  // namespace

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

int G_D3D_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    auto soft = [&] { return Fallbacks().boxOutline ? Fallbacks().boxOutline(x1, y1, x2, y2, colour) : -1; };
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
    const Placement p = Place();
    uint32_t c = ModulatedColour(colour);
    ColorVertex v[4] = {{float(x1) + p.dx, float(y1) + p.dy, p.z, 1.0f, c},
                        {float(x2) + p.dx, float(y2) + p.dy, p.z, 1.0f, c},
                        {float(x3) + p.dx, float(y3) + p.dy, p.z, 1.0f, c},
                        {float(x1) + p.dx, float(y1) + p.dy, p.z, 1.0f, c}};
    // Wide as the corners may be, the winding is worked out without overflow.
    // Each difference needs 33 bits, so each product 65.
    if (__int128(int64_t(x2) - x1) * (int64_t(y3) - y1) - __int128(int64_t(y2) - y1) * (int64_t(x3) - x1) <=
        0)
        std::swap(v[1], v[2]);
    if (fill)
        DrawNow(r, p3::kTriangleList, v, 3);
    else
        DrawNow(r, p3::kLineStrip, v, 4);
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
