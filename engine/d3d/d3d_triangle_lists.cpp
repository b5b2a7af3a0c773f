// Triangle lists from the drawing front end, drawn at once outside the batch with the first
// texture piece of a graph (or untextured): screen-space lists, billboard quads with their
// texture coordinates set to the piece's corners, and lists in world space moved by the draw
// settings' combined matrix (world, view, projection and the program's viewport) as the 2D road
// moves them. Texture coordinates 0 to 1 span the piece's picture, not its texture's padding.
// Both drop the blend texture: the device draws lists without one until the blend graph is
// selected again. Each triangle lands on the pixels the 2D roads give it: their pixel centres lie
// half a pixel right of and below the device's, and both take a pixel whose centre lies inside
// or on a left or top edge.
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
// Writes a triangle given in the 2D roads' coordinates (uv 0 to 1 over the picture), moved onto
// the device's pixel centres and the piece's texture; the vertices written.
int DeviceTriangle(const TexVertex* t, const PieceSpan& span, TexVertex* out) {
    std::copy(t, t + 3, out);
    for (int i = 0; i < 3; ++i) {
        TexVertex& v = out[i];
        v.x -= kCentreShift, v.y -= kCentreShift, v.u = span.U(v.u), v.v = span.V(v.v);
    }
    return 3;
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
    // The caller's vertices are left as they were: the device's go in chunks.
    const auto* in = static_cast<const TexVertex*>(vertices);
    int pending = 0;
    for (int t = 0; t < triangles; ++t) {
        if (pending + 3 > kChunkVertices) {
            p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTex1, g_chunk, pending);
            pending = 0;
        }
        pending += DeviceTriangle(in + int64_t(t) * 3, span, g_chunk + pending);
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
            if (pending + 3 > kChunkVertices) send();
            const TexVertex tri[3] = {ToScreen(a[0]), ToScreen(a[k - 1]), ToScreen(a[k])};
            pending += DeviceTriangle(tri, span, g_chunk + pending);
        }
    }
    send();
    EndStep();
    return 0;
}
