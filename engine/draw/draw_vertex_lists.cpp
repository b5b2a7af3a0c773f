// Vertex lists: 2D lists in target pixels and 3D lists through the combined matrix, clipped at
// the near and far planes; both tinted, expanded from strips and fans into triangle lists and
// drawn in one back-end call. The radial gauge draws its fan through the 2D list.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "base/memory.h"
#include "base/text_routines.h"
#include "d3d/d3d_primitives.h"
#include "draw/draw_frame.h"
#include "draw/draw_primitives.h"
#include "draw/primitive_frame.h"
#include "graphics/graph_table.h"
#include "graphics/matrix_math.h"
#include "softrender/triangles_3d.h"

namespace {

using namespace drawframe;
using softrender::TransformedVertex;

constexpr int kTriangleList = 4, kTriangleStrip = 5, kTriangleFan = 6;

// Working memory from the tracked allocator, released on every path.
class TrackedArray {
  public:
    ~TrackedArray() { QvFree(p_); }
    // Room for n vertices; false when the size does not fit the allocator or memory is short.
    bool Allocate(int64_t n) {
        const int64_t bytes = n * int64_t(sizeof(TransformedVertex));
        if (n < 0 || bytes > INT_MAX) return false;
        p_ = static_cast<TransformedVertex*>(QvAlloc(size_t(std::max<int64_t>(bytes, 1))));
        return p_ != nullptr;
    }
    TransformedVertex* get() const { return p_; }

  private:
    TransformedVertex* p_ = nullptr;
};

// Triangles that count entries of a list, strip or fan make: -1 when the count does not fit.
int TriangleCount(int type, int count) {
    if (type == kTriangleList) return count >= 0 && count % 3 == 0 ? count / 3 : -1;
    return count >= 3 ? count - 2 : -1;
}

bool KnownType(int type) {
    return type == kTriangleList || type == kTriangleStrip || type == kTriangleFan;
}

// A list's graph: none for the untextured value, whose texture flag is the use-3D test.
struct ListGraph {
    const GraphRecord* record;
    bool texture;
};
bool ResolveListGraph(int graph, ListGraph* out) {
    if (graph == kUntextured) {
        *out = ListGraph{nullptr, IsUsingTextureGraphs_NoLock() != 0};
        return true;
    }
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return false;
    if (record->movie >= 0) drawframe::PullMovieFrame(graph);
    *out = ListGraph{record, record->options[0] != 0};
    return true;
}

// Waits while the window is inactive; the wait pumps messages, so the graph is looked up again.
bool WaitAndResolveAgain(int graph, ListGraph* lg) {
    if (IsApplicationActive_NoLock()) return true;
    WaitWhileInactive();
    return ResolveListGraph(graph, lg);
}

// The vertex colour tinted by the draw colour, its alpha weighed by the blend parameter in the
// modes that weigh (1-3). No blending and multiply weigh by neither: the software pipeline draws
// them whole, so the device is handed an opaque vertex there, and writes an opaque pixel into a
// target with alpha.
struct Tint {
    int b, g, r, param;
    bool blends, multiplies;
    static Tint Current() {
        const DrawSettings& ds = GetDrawSettings();
        return Tint{int(ds.drawColor & 0xFF),
                    int((ds.drawColor >> 8) & 0xFF),
                    int((ds.drawColor >> 16) & 0xFF),
                    ds.blendParam & 0xFF,
                    ds.blendMode != 0,
                    ds.blendMode == 4};
    }
    void Apply(TransformedVertex& v, uint8_t b0, uint8_t g0, uint8_t r0, uint8_t a0) const {
        v.b = uint8_t(b * b0 / 255), v.g = uint8_t(g * g0 / 255), v.r = uint8_t(r * r0 / 255);
        v.a = blends && !multiplies ? uint8_t(param * a0 / 255) : 255;
    }
};

// Strips and fans become plain triangles that keep the first triangle's winding. at(i) is the
// i-th entry of the caller's order.
template <class At>
void Expand(int type, int count, At at, TransformedVertex* out) {
    if (type == kTriangleList) {
        for (int i = 0; i < count; i++) *out++ = at(i);
        return;
    }
    *out++ = at(0), *out++ = at(1), *out++ = at(2);
    for (int i = 3; i < count; i++) {
        *out++ = at(i);
        if (type == kTriangleFan)
            *out++ = at(0), *out++ = at(i - 1);
        else if (i % 2)
            *out++ = at(i - 1), *out++ = at(i - 2);
        else
            *out++ = at(i - 2), *out++ = at(i - 1);
    }
}

// ---------------------------------------------------------------- near and far clipping

// A vertex in homogeneous form while a polygon is cut.
struct ClipVertex {
    float x, y, z, w, u, v;
    uint8_t b, g, r, a;
};

ClipVertex ToHomogeneous(const TransformedVertex& t) {
    const float w = 1.0f / t.rhw;
    return ClipVertex{t.x * w, t.y * w, t.z * w, w, t.u, t.v, t.b, t.g, t.r, t.a};
}

TransformedVertex ToScreen(const ClipVertex& c) {
    const float rhw = 1.0f / c.w;
    return TransformedVertex{c.x * rhw, c.y * rhw, c.z * rhw, rhw, c.b, c.g, c.r, c.a, c.u, c.v};
}

uint8_t MixByte(int p, int q, int k) {
    return uint8_t((p * 256 + (q - p) * k) >> 8);
}

// The point t of the way from p to q.
ClipVertex Between(const ClipVertex& p, const ClipVertex& q, float t) {
    const int k = int(t * 255.0f);
    return ClipVertex{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z),
                      p.w + t * (q.w - p.w), p.u + t * (q.u - p.u), p.v + t * (q.v - p.v),
                      MixByte(p.b, q.b, k),  MixByte(p.g, q.g, k),  MixByte(p.r, q.r, k),
                      MixByte(p.a, q.a, k)};
}

// Beyond the far plane: the depth z / w reaches 1 between the inside p and the outside q.
bool BeyondFar(const ClipVertex& c) {
    return c.z > c.w;
}
ClipVertex FarCut(const ClipVertex& in, const ClipVertex& out) {
    const float dp = in.z / in.w, dq = out.z / out.w;
    return Between(in, out, (1.0f - dp) / (dq - dp));
}
// Before the near plane: the depth reaches 0 between the outside p and the inside q.
bool BeforeNear(const ClipVertex& c) {
    return c.z < 0;
}
ClipVertex NearCut(const ClipVertex& in, const ClipVertex& out) {
    ClipVertex c = Between(out, in, -out.z / (in.z - out.z));
    c.z = 0.0f;
    return c;
}

// One pass over a closed polygon: the inside points, and the cut where an edge crosses.
template <class Outside, class Cut>
int ClipPass(const ClipVertex* in, int n, ClipVertex* out, Outside outside, Cut cut) {
    int m = 0;
    for (int j = 0; j < n; j++) {
        const ClipVertex& a = in[j];
        const ClipVertex& b = in[(j + 1) % n];
        const bool aOut = outside(a), bOut = outside(b);
        if (!aOut) out[m++] = a;
        if (aOut != bOut) out[m++] = aOut ? cut(b, a) : cut(a, b);
    }
    return m;
}

// The triangle's part between the near and far planes as up to three triangles; the number of
// vertices written.
int ClipTriangle(const TransformedVertex* tri, TransformedVertex* out) {
    int outside = 0;
    for (int i = 0; i < 3; i++) outside += tri[i].z < 0 || tri[i].z > 1;
    if (outside == 0) {
        std::copy(tri, tri + 3, out);
        return 3;
    }
    if (outside == 3) return 0;
    ClipVertex a[7], b[7];
    for (int i = 0; i < 3; i++) a[i] = ToHomogeneous(tri[i]);
    int n = ClipPass(a, 3, b, BeyondFar, FarCut);
    n = ClipPass(b, n, a, BeforeNear, NearCut);
    if (n < 3) return 0;
    int written = 0;
    out[written++] = ToScreen(a[0]), out[written++] = ToScreen(a[1]), out[written++] = ToScreen(a[2]);
    for (int k = 3; k < n; k++)
        out[written++] = ToScreen(a[k]), out[written++] = ToScreen(a[0]), out[written++] = ToScreen(a[k - 1]);
    return written;
}

// ---------------------------------------------------------------- the 3D list

// The shared body of the plain and indexed 3D lists. at(i) gives the vertex number of list
// entry i; entries says how many there are.
template <class At>
int DrawList3D(const Vertex3D* vertices, int vertexCount, int entries, At at, int type, int graph,
               int transparent, bool fastPathAllowed) {
    ListGraph lg;
    if (!ResolveListGraph(graph, &lg)) return -1;
    if (!WaitAndResolveAgain(graph, &lg)) return -1;
    const DrawSettings& ds = GetDrawSettings();
    if (fastPathAllowed && type == kTriangleList && lg.texture &&
        ds.drawArea.right - ds.drawArea.left == ds.targetWidth &&
        ds.drawArea.bottom - ds.drawArea.top == ds.targetHeight) {
        // The device transforms the caller's vertices itself; a tint goes to a copy, the
        // caller's array is left as it was.
        if (entries % 3 != 0) return -1;
        const Tint tint = Tint::Current();
        const bool weighs = tint.blends && !tint.multiplies;
        bool tinted = tint.b != 255 || tint.g != 255 || tint.r != 255 || (weighs && tint.param != 255);
        for (int i = 0; i < entries && !tinted && !weighs; i++) tinted = vertices[i].a != 255;
        const Vertex3D* list = vertices;
        std::unique_ptr<Vertex3D, void (*)(void*)> copy(nullptr, QvFree);
        if (tinted) {
            if (entries > INT_MAX / int(sizeof(Vertex3D))) return -1;
            copy.reset(static_cast<Vertex3D*>(QvAlloc(size_t(std::max(entries, 1)) * sizeof(Vertex3D))));
            if (!copy) return -1;
            for (int i = 0; i < entries; i++) {
                Vertex3D& v = copy.get()[i];
                v = vertices[i];
                TransformedVertex t{};
                tint.Apply(t, v.b, v.g, v.r, v.a);
                v.b = t.b, v.g = t.g, v.r = t.r, v.a = t.a;
            }
            list = copy.get();
        }
        const Rect affected = ds.drawArea;
        return Bracketed(affected, [&] {
            return OnDeviceInBlendMode(affected, [&] {
                return G_D3D_DrawTransformedTriangles(list, entries / 3, lg.record, transparent, 1);
            });
        });
    }
    TrackedArray transformed;
    if (!transformed.Allocate(vertexCount)) return -1;
    const VertexOrigin origin = VertexOriginFor(lg.texture);
    const Matrix4 m = TargetCombinedMatrix(origin);
    const Tint tint = Tint::Current();
    TransformedVertex* tv = transformed.get();
    for (int i = 0; i < vertexCount; i++) {
        const Vertex3D& v = vertices[i];
        tv[i] = ProjectPoint(m, Vector3{v.x, v.y, v.z});
        tv[i].u = v.u, tv[i].v = v.v;
        tint.Apply(tv[i], v.b, v.g, v.r, v.a);
    }
    Rect affected{};
    if (AffectedRectNeeded(lg.texture)) {
        affected = WidenedBounds(vertexCount, [&](int i) { return std::pair{tv[i].x, tv[i].y}; });
        // Bounds held at the int range's ends stay there once the placement is taken off.
        const auto unplaced = [](int v, int by) {
            return int(std::clamp<int64_t>(int64_t(v) - by, INT32_MIN, INT32_MAX));
        };
        affected.left = unplaced(affected.left, origin.x);
        affected.right = unplaced(affected.right, origin.x);
        affected.top = unplaced(affected.top, origin.y);
        affected.bottom = unplaced(affected.bottom, origin.y);
    }
    const int triangles = TriangleCount(type, entries);
    if (triangles < 0) return -1;
    // The expanded list, then room for three pieces of every triangle.
    TrackedArray lists;
    if (!lists.Allocate(int64_t(triangles) * 3 * 4)) return -1;
    TransformedVertex* list = lists.get();
    TransformedVertex* const clipped = list + int64_t(triangles) * 3;
    Expand(
        type, entries, [&](int i) { return tv[at(i)]; }, list);
    int written = 0;
    for (int t = 0; t < triangles; t++) written += ClipTriangle(list + 3 * t, clipped + written);
    return Bracketed(affected, [&] {
        return lg.texture
                   ? OnDeviceInBlendMode(affected,
                                         [&] {
                                             return G_D3D_DrawTexturedTriangles(clipped, written / 3,
                                                                                lg.record, transparent, 0, 1);
                                         })
                   : softrender::DrawTexturedTriangles2D(clipped, written / 3, lg.record, transparent, 0, 1);
    });
}

}  // namespace

// ---------------------------------------------------------------- bodies

int DrawVertexList2D_NoLock(const Vertex2D* vertices, int count, int type, int graph, int transparent) {
    if (NothingToDraw()) return 0;
    if (!KnownType(type) || (count > 0 && !vertices)) return -1;
    ListGraph lg;
    if (!ResolveListGraph(graph, &lg)) return -1;
    if (!WaitAndResolveAgain(graph, &lg)) return -1;
    const int triangles = TriangleCount(type, count);
    if (triangles < 0) return -1;
    Rect affected{};
    if (AffectedRectNeeded(lg.texture))
        affected = WidenedBounds(count, [&](int i) { return std::pair{vertices[i].x, vertices[i].y}; });
    // Converted vertices, then the expanded list (a list is its own expansion).
    TrackedArray block;
    if (!block.Allocate(int64_t(count) + (type == kTriangleList ? 0 : int64_t(triangles) * 3))) return -1;
    TransformedVertex* converted = block.get();
    const VertexOrigin origin = VertexOriginFor(lg.texture);
    const float ox = float(origin.x), oy = float(origin.y);
    const Tint tint = Tint::Current();
    for (int i = 0; i < count; i++) {
        const Vertex2D& v = vertices[i];
        converted[i] = TransformedVertex{v.x + ox, v.y + oy, 0.0f, 1.0f, 0, 0, 0, 0, v.u, v.v};
        tint.Apply(converted[i], v.b, v.g, v.r, v.a);
    }
    TransformedVertex* list = converted;
    if (type != kTriangleList) {
        list = converted + count;
        Expand(
            type, count, [&](int i) { return converted[i]; }, list);
    }
    return Bracketed(affected, [&] {
        return lg.texture
                   ? OnDeviceInBlendMode(affected,
                                         [&] {
                                             return G_D3D_DrawTexturedTriangles(list, triangles, lg.record,
                                                                                transparent, 0, 0);
                                         })
                   : softrender::DrawTexturedTriangles2D(list, triangles, lg.record, transparent, 0, 0);
    });
}

int DrawTriangleList2D_NoLock(const Vertex2D* vertices, int triangles, int graph, int transparent) {
    const int64_t count = int64_t(triangles) * 3;
    if (count > INT_MAX || count < INT_MIN) return -1;
    return DrawVertexList2D_NoLock(vertices, int(count), kTriangleList, graph, transparent);
}

int DrawVertexList3D_NoLock(const Vertex3D* vertices, int count, int type, int graph, int transparent) {
    if (NothingToDraw()) return 0;
    if (!KnownType(type) || count < 0 || (count > 0 && !vertices)) return -1;
    return DrawList3D(
        vertices, count, count, [](int i) { return i; }, type, graph, transparent, true);
}

int DrawTriangleList3D_NoLock(const Vertex3D* vertices, int triangles, int graph, int transparent) {
    const int64_t count = int64_t(triangles) * 3;
    if (count > INT_MAX || count < INT_MIN) return -1;
    return DrawVertexList3D_NoLock(vertices, int(count), kTriangleList, graph, transparent);
}

int DrawIndexedVertexList3D_NoLock(const Vertex3D* vertices, int vertexCount, const uint16_t* indices,
                                   int indexCount, int type, int graph, int transparent) {
    if (NothingToDraw()) return 0;
    if (!KnownType(type) || vertexCount < 0 || indexCount < 0) return -1;
    if ((vertexCount > 0 && !vertices) || (indexCount > 0 && !indices)) return -1;
    // An index past the vertices names no vertex.
    for (int i = 0; i < indexCount; i++)
        if (indices[i] >= vertexCount) return -1;
    return DrawList3D(
        vertices, vertexCount, indexCount, [&](int i) { return int(indices[i]); }, type, graph, transparent,
        false);
}

// ---------------------------------------------------------------- the radial gauge

namespace {

struct GaugePoint {
    float x, y;
};

// One textured triangle of the fan, the points relative to the centre.
void DrawGaugeTriangle(int graph, float cx, float cy, const GaugePoint (&points)[3], float k) {
    Vertex2D v[3];
    for (int i = 0; i < 3; i++)
        v[i] = Vertex2D{cx + points[i].x + 0.5f,
                        cy + points[i].y + 0.5f,
                        k * points[i].x + 0.5f,
                        k * points[i].y + 0.5f,
                        255,
                        255,
                        255,
                        255};
    DrawVertexList2D_NoLock(v, 3, kTriangleList, graph, 1);
}

}  // namespace

int DrawRadialGauge_NoLock(int x, int y, double percent, int graph) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    if (record->width <= 0) return 0;
    const float a = float(percent * 0.06283185307179587);
    const float radius = float(record->width) * 0.75f;
    const float k = 1.0f / float(record->width);
    float s = 0, c = 0;
    SinCos(a - 1.5707964f, &s, &c);
    const GaugePoint q{radius * c, radius * s};
    const GaugePoint centre{0, 0};
    // The clock points 12, 3, 6 and 9, clockwise on a screen whose y grows downward.
    const GaugePoint clock[4] = {{0, -radius}, {radius, 0}, {0, radius}, {-radius, 0}};
    const float cx = float(x), cy = float(y);
    const double angle = a;
    if (!(angle > 1.5707963267948966)) {
        DrawGaugeTriangle(graph, cx, cy, {centre, clock[0], q}, k);
        return 0;
    }
    int last = 1;
    DrawGaugeTriangle(graph, cx, cy, {centre, clock[0], clock[1]}, k);
    if (angle > 3.141592653589793)
        DrawGaugeTriangle(graph, cx, cy, {centre, clock[1], clock[2]}, k), last = 2;
    if (angle > 4.71238898038469) DrawGaugeTriangle(graph, cx, cy, {centre, clock[2], clock[3]}, k), last = 3;
    DrawGaugeTriangle(graph, cx, cy, {centre, clock[last], q}, k);
    return 0;
}
