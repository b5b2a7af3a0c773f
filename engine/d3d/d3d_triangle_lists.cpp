// Triangle lists from the drawing front end, drawn at once outside the batch with the first
// texture piece of a graph (or untextured): screen-space lists, billboard quads with their
// texture coordinates set to the piece's corners, and lists in world space moved by the draw
// settings' combined matrix (world, view, projection and the program's viewport) as the 2D road
// moves them. Texture coordinates 0 to 1 span the piece's picture, not its texture's padding.
// Both drop the blend texture: the device draws lists without one until the blend graph is
// selected again. Each triangle lands on the pixels the 2D roads give it: their pixel centres lie
// half a pixel right of and below the device's, and where the draw area starts at the target's
// left edge they also fill column 0 on the rows whose span reaches within half a pixel left of
// it (their span ends are truncated toward zero): the device draws those as a sliver.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"

using namespace d3d;
using namespace d3dshapes;
namespace p3 = plat::d3d;

namespace {

constexpr int kStride = 28;  // x, y, z, rhw, diffuse, u, v

// The common start: the scene, the blend texture dropped, the graph's first piece. 1: go on
// with *body (null without a graph); 0 or -1: return that.
int Begin(const GraphRecord* graph, D3DDeviceData** record, const ImageBody** body) {
    if (!Up()) return -1;
    if (State().softwareDrawing) return 0;
    D3DDeviceData* r = CurrentRecord();
    if (!r) return -1;
    G_D3D_BeginSceneIfNeeded();
    if (r->blendTexture || r->force) {
        G_D3D_FlushDeviceVertexBatch(State().currentDevice);
        r->blendTexture = nullptr;
        r->programDirty = 1;
    }
    *body = nullptr;
    if (graph) {
        const Surface3DData* first = graph->tileCount > 0 ? GetSurface3DData(graph->tiles[0]) : nullptr;
        *body = first ? GetImageBodyRecord(first->body) : nullptr;
        if (!*body) return -1;
    }
    *record = r;
    return 1;
}

// Where a list's texture coordinates 0 to 1 fall in the piece's texture: its picture's corners,
// so that a graph whose texture is larger than the picture shows no padding.
struct PieceSpan {
    float u0 = 0, v0 = 0, du = 1, dv = 1;
    static PieceSpan Of(const GraphRecord* graph) {
        PieceSpan s;
        if (!graph || graph->tileCount <= 0) return s;
        const Surface3DData* piece = GetSurface3DData(graph->tiles[0]);
        if (!piece) return s;
        const TexVertex* q = piece->quad;
        s.u0 = q[0].u, s.v0 = q[0].v, s.du = q[3].u - q[0].u, s.dv = q[3].v - q[0].v;
        return s;
    }
    bool Whole() const { return u0 == 0 && v0 == 0 && du == 1 && dv == 1; }
    float U(float u) const { return u0 + u * du; }
    float V(float v) const { return v0 + v * dv; }
};

// ---------------------------------------------------------------- the 2D roads' pixels

// The 2D roads sample a pixel at its centre (x + 0.5, y + 0.5), the device at (x, y).
constexpr float kCentreShift = 0.5f;
// Vertices a triangle may add for its column-0 slivers: two quads.
constexpr int kSliverVertices = 12;

// A quantity of the triangle as a plane over the screen: value = a + bx * x + by * y.
struct Plane {
    double a = 0, bx = 0, by = 0;
    double At(double x, double y) const { return a + bx * x + by * y; }
};

// The triangle's y range on the vertical line at x: false when the line misses it.
bool RangeOnColumn(const TexVertex* t, double x, double* top, double* bottom) {
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const TexVertex& p = t[i];
        const TexVertex& q = t[(i + 1) % 3];
        if ((p.x < x) == (q.x < x) && p.x != x) continue;
        const double y = p.x == q.x ? double(p.y) : p.y + (x - p.x) * double(q.y - p.y) / double(q.x - p.x);
        const double lo = p.x == q.x ? std::min(p.y, q.y) : y, hi = p.x == q.x ? std::max(p.y, q.y) : y;
        *top = any ? std::min(*top, lo) : lo, *bottom = any ? std::max(*bottom, hi) : hi;
        any = true;
    }
    return any;
}

// The triangle's y range inside the band left < x < right: false when it misses the band.
bool RangeInBand(const TexVertex* t, double left, double right, double* top, double* bottom) {
    bool any = false;
    auto take = [&](double y) {
        *top = any ? std::min(*top, y) : y, *bottom = any ? std::max(*bottom, y) : y;
        any = true;
    };
    for (int i = 0; i < 3; ++i)
        if (t[i].x > left && t[i].x < right) take(t[i].y);
    double a, b;
    for (double x : {left, right})
        if (RangeOnColumn(t, x, &a, &b)) take(a), take(b);
    return any;
}

// The rows (by centre, y + 0.5) strictly inside (top, bottom) as first and end rows, kept to
// the rows from lo to hi (a range the target can show; far coordinates stay finite ints).
void RowsInside(double top, double bottom, int lo, int hi, int* first, int* end) {
    top = std::clamp(top, double(lo) - 1, double(hi) + 1),
    bottom = std::clamp(bottom, double(lo) - 1, double(hi) + 1);
    *first = std::max(int(std::floor(top - 0.5)) + 1, lo);
    *end = std::min(int(std::ceil(bottom - 0.5)), hi);
}

// A colour channel from a plane, rounded into 0..255 (0 for what is not a number).
uint8_t Channel(double c) {
    return c >= 0 ? uint8_t(std::min(c + 0.5, 255.0)) : 0;
}

// Appends to out the column-0 pixels the 2D roads give the triangle (t in their coordinates)
// beyond its own: the rows whose span at the row centre meets -0.5 < x < 0.5 but does not reach
// the pixel's centre, x = 0.5. Their values are the triangle's planes at the pixel centres, as
// there. Returns the vertices appended, a multiple of 6.
int FirstColumnSlivers(const TexVertex* t, int rowTop, int rowBottom, TexVertex* out) {
    double top, bottom;
    if (!RangeInBand(t, -0.5, 0.5, &top, &bottom) || !std::isfinite(top) || !std::isfinite(bottom)) return 0;
    int first, end;
    RowsInside(top, bottom, rowTop, rowBottom, &first, &end);
    if (first >= end) return 0;
    double ownTop, ownBottom;
    int ownFirst = end, ownEnd = end;  // the rows where the triangle covers the centre itself
    if (RangeOnColumn(t, 0.5, &ownTop, &ownBottom) && std::isfinite(ownTop) && std::isfinite(ownBottom))
        RowsInside(ownTop, ownBottom, rowTop, rowBottom, &ownFirst, &ownEnd);
    // Planes of rhw and of what the device divides by it (u, v) and of depth and colours.
    const double x1 = t[1].x - t[0].x, y1 = t[1].y - t[0].y, x2 = t[2].x - t[0].x, y2 = t[2].y - t[0].y;
    const double det = x1 * y2 - x2 * y1;
    if (det == 0) return 0;
    auto plane = [&](auto value) {
        const double f0 = value(t[0]), e1 = value(t[1]) - f0, e2 = value(t[2]) - f0;
        Plane p;
        p.bx = (e1 * y2 - e2 * y1) / det, p.by = (e2 * x1 - e1 * x2) / det;
        p.a = f0 - p.bx * t[0].x - p.by * t[0].y;
        return p;
    };
    const Plane rhw = plane([](const TexVertex& v) { return double(v.rhw); });
    const Plane uw = plane([](const TexVertex& v) { return double(v.u) * v.rhw; });
    const Plane vw = plane([](const TexVertex& v) { return double(v.v) * v.rhw; });
    const Plane z = plane([](const TexVertex& v) { return double(v.z); });
    Plane colour[4];
    for (int c = 0; c < 4; ++c)
        colour[c] = plane([c](const TexVertex& v) { return double(v.diffuse >> (8 * c) & 0xFF); });
    auto corner = [&](double x, double y) {
        const double w = rhw.At(x, y);
        uint32_t diffuse = 0;
        for (int c = 0; c < 4; ++c) diffuse |= uint32_t(Channel(colour[c].At(x, y))) << (8 * c);
        return TexVertex{float(x),
                         float(y),
                         float(z.At(x, y)),
                         float(w),
                         diffuse,
                         float(uw.At(x, y) / w),
                         float(vw.At(x, y) / w)};
    };
    // A pixel whose texture coordinates at its centre fall outside 0 to 1 is left out there.
    auto textured = [&](int row) {
        const double y = row + 0.5, w = rhw.At(0.5, y), u = uw.At(0.5, y) / w, v = vw.At(0.5, y) / w;
        return u >= 0 && u < 1 && v >= 0 && v < 1;
    };
    int n = 0;
    // The rows above the triangle's own column-0 pixels and those below them, each kept to its
    // rows with texels: pixel 0 spans 0 <= x < 1, row r spans r <= y < r + 1.
    const int pieces[2][2] = {{first, std::min(end, ownFirst)}, {std::max(first, ownEnd), end}};
    for (const auto& rows : pieces) {
        int from = rows[0], to = rows[1];
        while (from < to && !textured(from)) ++from;
        while (to > from && !textured(to - 1)) --to;
        if (from >= to) continue;
        const TexVertex tl = corner(0, from), tr = corner(1, from), bl = corner(0, to), br = corner(1, to);
        const TexVertex quad[6] = {tl, tr, bl, br, bl, tr};
        std::copy(quad, quad + 6, out + n);
        n += 6;
    }
    return n;
}

// Where the 2D roads would truncate span ends onto column 0 (the draw area starts at the
// target's left edge), the rows of the draw area; else none.
struct SliverRows {
    bool on = false;
    int top = 0, bottom = 0;
    static SliverRows Now() {
        const DrawSettings& ds = GetDrawSettings();
        SliverRows r;
        r.on = ds.drawArea.left == 0 && ds.targetRect[0] == 0;
        r.top = ds.drawArea.top + ds.targetRect[1], r.bottom = ds.drawArea.bottom + ds.targetRect[1];
        return r;
    }
};

// Writes a triangle given in the 2D roads' coordinates (uv 0 to 1 over the picture), its slivers
// after it, moved onto the device's pixel centres and the piece's texture; the vertices written.
int DeviceTriangle(const TexVertex* t, const SliverRows& slivers, const PieceSpan& span, TexVertex* out) {
    std::copy(t, t + 3, out);
    const int n = 3 + (slivers.on ? FirstColumnSlivers(t, slivers.top, slivers.bottom, out + 3) : 0);
    for (int i = 0; i < n; ++i) {
        TexVertex& v = out[i];
        v.x -= kCentreShift, v.y -= kCentreShift, v.u = span.U(v.u), v.v = span.V(v.v);
    }
    return n;
}

// Lists map the graph's first piece: bilinear sampling keeps to its texels.
void SampleInsideFirstPiece(int index, const GraphRecord* graph) {
    G_D3D_SampleInsidePiece(index,
                            graph && graph->tileCount > 0 ? GetSurface3DData(graph->tiles[0]) : nullptr);
    G_D3D_SendTextureWindow(index);
}

// ---------------------------------------------------------------- world-space lists

// A vertex between the transforms and the screen: clip-space position and what it carries.
struct ClipVertex {
    float x, y, z, w;
    float b, g, r, a;
    float u, v;
};

ClipVertex Between(const ClipVertex& p, const ClipVertex& q, float t) {
    auto mix = [t](float a, float b) { return a + t * (b - a); };
    return ClipVertex{mix(p.x, q.x), mix(p.y, q.y), mix(p.z, q.z), mix(p.w, q.w), mix(p.b, q.b),
                      mix(p.g, q.g), mix(p.r, q.r), mix(p.a, q.a), mix(p.u, q.u), mix(p.v, q.v)};
}

// One pass over a closed polygon: what lies where distance(v) >= 0 stays.
template <class Distance>
int ClipPass(const ClipVertex* in, int n, ClipVertex* out, Distance distance) {
    int m = 0;
    for (int j = 0; j < n; ++j) {
        const ClipVertex& a = in[j];
        const ClipVertex& b = in[(j + 1) % n];
        const float da = distance(a), db = distance(b);
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) out[m++] = Between(a, b, da / (da - db));
    }
    return m;
}

// The clip-space product of a point and the matrix (points are row vectors).
ClipVertex Transform(const Matrix4& m, const Vertex3D& v) {
    const float* r0 = m.m[0];
    const float* r1 = m.m[1];
    const float* r2 = m.m[2];
    const float* r3 = m.m[3];
    return ClipVertex{v.x * r0[0] + v.y * r1[0] + v.z * r2[0] + r3[0],
                      v.x * r0[1] + v.y * r1[1] + v.z * r2[1] + r3[1],
                      v.x * r0[2] + v.y * r1[2] + v.z * r2[2] + r3[2],
                      v.x * r0[3] + v.y * r1[3] + v.z * r2[3] + r3[3],
                      float(v.b),
                      float(v.g),
                      float(v.r),
                      float(v.a),
                      v.u,
                      v.v};
}

Matrix4 Product(const Matrix4& a, const Matrix4& b) {
    Matrix4 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) out.m[i][j] += a.m[i][k] * b.m[k][j];
    return out;
}

uint8_t Byte(float c) {
    return uint8_t(std::clamp(c + 0.5f, 0.0f, 255.0f));
}

// The screen vertex of a clipped point: the combined matrix already brought it to target pixels
// and a depth from 0 to 1, as on the 2D road; uv as the list gives them.
TexVertex ToScreen(const ClipVertex& c) {
    const float rhw = 1.0f / c.w;
    const uint32_t diffuse = uint32_t(Byte(c.a)) << 24 | uint32_t(Byte(c.r)) << 16 |
                             uint32_t(Byte(c.g)) << 8 | uint32_t(Byte(c.b));
    return TexVertex{c.x * rhw, c.y * rhw, c.z * rhw, rhw, diffuse, c.u, c.v};
}

// Screen triangles collected for one device call, reused under the library lock.
constexpr int kChunkVertices = 3 * 3 * 256;
TexVertex g_chunk[kChunkVertices];

}  // namespace

int G_D3D_DrawTexturedTriangles(void* vertices, int triangles, const GraphRecord* graph, int transparent,
                                int quadFill, int zFlag) {
    D3DDeviceData* r = nullptr;
    const ImageBody* body = nullptr;
    if (const int go = Begin(graph, &r, &body); go != 1) return go;
    const int index = State().currentDevice;
    G_D3D_SetDeviceTexture(index, body ? body->surface : nullptr);
    int flags = transparent ? kDrawTransparent : 0;
    if (zFlag == 1) flags |= kDrawUseZ;
    if (quadFill != 1) flags |= kDrawGouraud | kDrawPerspective | kDrawModulateColor | kDrawModulateAlpha;
    G_D3D_SetupDrawStates(body, flags);
    G_D3D_FlushDeviceVertexBatch(index);
    // Drawn outside the batch, whose reserve would bring a program due after the Z change.
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    if (quadFill == 1 && graph && vertices) {
        // The quads' texture coordinates become the first piece's corners: TL, TR, BL, BR, BL, TR.
        const TexVertex* q = GetSurface3DData(graph->tiles[0])->quad;
        const float u0 = q[0].u, v0 = q[0].v, u1 = q[3].u, v1 = q[3].v;
        const float us[6] = {u0, u1, u0, u1, u0, u1}, vs[6] = {v0, v0, v1, v1, v1, v0};
        auto* bytes = static_cast<uint8_t*>(vertices);
        for (int quad = 0; quad < triangles / 2; ++quad)
            for (int i = 0; i < 6; ++i) {
                uint8_t* p = bytes + (ptrdiff_t(quad) * 6 + i) * kStride;
                std::memcpy(p + 20, &us[i], 4);
                std::memcpy(p + 24, &vs[i], 4);
            }
    }
    if (!vertices || triangles <= 0 || r->skipDraw) {
        EndStep();
        return 0;
    }
    SampleInsideFirstPiece(index, graph);
    const PieceSpan span = PieceSpan::Of(quadFill == 1 ? nullptr : graph);
    const SliverRows slivers = SliverRows::Now();
    // The caller's vertices are left as they were: the device's go in chunks.
    const auto* in = static_cast<const TexVertex*>(vertices);
    int pending = 0;
    for (int t = 0; t < triangles; ++t) {
        if (pending + 3 + kSliverVertices > kChunkVertices) {
            p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTex1, g_chunk, pending);
            pending = 0;
        }
        pending += DeviceTriangle(in + int64_t(t) * 3, slivers, span, g_chunk + pending);
    }
    if (pending > 0) p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTex1, g_chunk, pending);
    EndStep();
    return 0;
}

int G_D3D_DrawTransformedTriangles(const Vertex3D* vertices, int triangles, const GraphRecord* graph,
                                   int transparent, int zFlag) {
    D3DDeviceData* r = nullptr;
    const ImageBody* body = nullptr;
    if (const int go = Begin(graph, &r, &body); go != 1) return go;
    const int index = State().currentDevice;
    if (body) G_D3D_SetDeviceTexture(index, body->surface);
    G_D3D_SetupDrawStates(body, (transparent ? kDrawTransparent : 0) | (zFlag == 1 ? kDrawUseZ : 0) |
                                    kDrawGouraud | kDrawPerspective | kDrawModulateColor |
                                    kDrawModulateAlpha);
    G_D3D_FlushDeviceVertexBatch(index);
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    if (!vertices || triangles <= 0 || r->skipDraw) {
        EndStep();
        return 0;
    }
    SampleInsideFirstPiece(index, graph);
    // The points go through the draw settings' combined matrix and the target's origin, as on
    // the 2D road, so the program's own viewport places them; they are cut at the near (z = 0)
    // and far (z = w) planes. Lighting stays off.
    const DrawSettings& ds = GetDrawSettings();
    Matrix4 m = ds.combinedMatrix;
    if (ds.targetRect[0] != 0 || ds.targetRect[1] != 0) {
        Matrix4 move{};
        for (int i = 0; i < 4; ++i) move.m[i][i] = 1.0f;
        move.m[3][0] = float(ds.targetRect[0]), move.m[3][1] = float(ds.targetRect[1]);
        m = Product(m, move);
    }
    const PieceSpan span = PieceSpan::Of(graph);
    const SliverRows slivers = SliverRows::Now();
    int pending = 0;
    auto send = [&] {
        if (pending > 0) p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTex1, g_chunk, pending);
        pending = 0;
    };
    for (int t = 0; t < triangles; ++t) {
        ClipVertex a[5], b[5];
        for (int i = 0; i < 3; ++i) a[i] = Transform(m, vertices[3 * t + i]);
        int n = ClipPass(a, 3, b, [](const ClipVertex& c) { return c.z; });
        n = ClipPass(b, n, a, [](const ClipVertex& c) { return c.w - c.z; });
        if (n < 3) continue;
        bool behind = false;
        for (int i = 0; i < n; ++i) behind |= !(a[i].w > 0);
        if (behind) continue;
        for (int k = 2; k < n; ++k) {
            if (pending + 3 + kSliverVertices > kChunkVertices) send();
            const TexVertex tri[3] = {ToScreen(a[0]), ToScreen(a[k - 1]), ToScreen(a[k])};
            pending += DeviceTriangle(tri, slivers, span, g_chunk + pending);
        }
    }
    send();
    EndStep();
    return 0;
}
