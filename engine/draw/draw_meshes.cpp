// Indexed triangle meshes of a sphere and a cone for callers: rings of a profile curve turned
// about the vertical axis through a centre, with unit normals and texture coordinates. They
// draw nothing and touch no engine state; the caller releases both arrays.
#include <cstdint>

#include "base/memory.h"
#include "base/text_routines.h"
#include "draw/draw_primitives.h"
#include "graphics/matrix_math.h"

namespace {

// Vertex numbers are 16-bit.
constexpr int64_t kMaxMeshVertices = 65536;
constexpr double kPi = 3.141592653589793;

struct Centre {
    float x, y, z;
};

// The outputs cleared, the counts refused below 1 or past the 16-bit numbering.
bool StartMesh(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount,
               int64_t nVertices, bool countsValid) {
    if (!vertices || !vertexCount || !indices || !indexCount) return false;
    *vertices = nullptr, *indices = nullptr, *vertexCount = 0, *indexCount = 0;
    if (!countsValid || nVertices > kMaxMeshVertices) return false;
    *vertexCount = int(nVertices);
    return true;
}

// A mesh that could not be finished hands out nothing: the vertices already made are released.
int DropMesh(MeshVertex** vertices, int* vertexCount, int* indexCount = nullptr) {
    QvFree(*vertices);
    *vertices = nullptr, *vertexCount = 0;
    if (indexCount) *indexCount = 0;
    return -1;
}

// Two triangles between rings k0 and k1 (ring size p) and profile points i and i + 1.
uint16_t* Quad(uint16_t* out, int k0, int k1, int i, int p) {
    const uint16_t a = uint16_t(k0 * p + i), b = uint16_t(k1 * p + i), c = uint16_t(k0 * p + i + 1),
                   d = uint16_t(k1 * p + i + 1);
    *out++ = a, *out++ = b, *out++ = c;
    *out++ = c, *out++ = b, *out++ = d;
    return out;
}

// Every band of quads between consecutive rings, the last ring joined to ring 0.
uint16_t* Bands(uint16_t* out, int rings, int bands, int ringSize) {
    for (int i = 0; i < bands; i++)
        for (int k = 0; k < rings; k++) out = Quad(out, k, (k + 1) % rings, i, ringSize);
    return out;
}

// The profile turned into rings: ring k at angle k x step, u = k x uStep, v = i x vStep.
void Revolve(MeshVertex* out, const MeshVertex* profile, int rings, int points, float step, float uStep,
             float vStep, Centre c, uint32_t colour) {
    for (int k = 0; k < rings; k++) {
        float s = 0, co = 0;
        SinCos(float(k) * step, &s, &co);
        const float u = float(k) * uStep;
        for (int i = 0; i < points; i++) {
            const MeshVertex& p = profile[i];
            out[k * points + i] =
                MeshVertex{co * p.x + c.x, c.y + p.y, s * p.x + c.z,   co * p.nx, p.ny, s * p.nx,
                           colour,         u,         float(i) * vStep};
        }
    }
}

}  // namespace

int BuildSphereMesh_NoLock(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount,
                           float cx, float cy, float cz, float radius, int divisions, uint32_t colour) {
    const int d = divisions;
    if (!StartMesh(vertices, vertexCount, indices, indexCount, int64_t(d) * (int64_t(d) + 1), d >= 1))
        return -1;
    const int points = d + 1;
    *vertices = static_cast<MeshVertex*>(QvAlloc(sizeof(MeshVertex) * size_t(*vertexCount)));
    if (!*vertices) return -1;
    MeshVertex* profile = static_cast<MeshVertex*>(QvAlloc(sizeof(MeshVertex) * size_t(points)));
    if (!profile) return DropMesh(vertices, vertexCount);
    const float g = float(-(kPi / d));
    for (int j = 0; j <= d; j++) {
        float s = 0, c = 0;
        SinCos(float(j) * g, &s, &c);
        const Vector3 p{-(s * radius), c * radius, 0};
        Vector3 n;
        NormalizeVector3_NoLock(&n, &p);
        profile[j] = MeshVertex{p.x, p.y, 0, n.x, n.y, n.z, colour, 0, 0};
    }
    const float f = 1.0f / float(d);
    Revolve(*vertices, profile, d, points, float(double(f) * (2 * kPi)), f, f, Centre{cx, cy, cz}, colour);
    *indexCount = 6 * d * d;
    *indices = static_cast<uint16_t*>(QvAlloc(sizeof(uint16_t) * size_t(*indexCount)));
    QvFree(profile);
    if (!*indices) return DropMesh(vertices, vertexCount, indexCount);
    Bands(*indices, d, d, points);
    return 0;
}

int BuildConeMesh_NoLock(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount,
                         float cx, float cy, float cz, float radius, float height, int stacks, int segments,
                         uint32_t colour) {
    const int n = stacks, m = segments;
    if (!StartMesh(vertices, vertexCount, indices, indexCount, int64_t(m) * (int64_t(n) + 1) + 1,
                   n >= 1 && m >= 1))
        return -1;
    const int points = n + 1;
    *vertices = static_cast<MeshVertex*>(QvAlloc(sizeof(MeshVertex) * size_t(*vertexCount)));
    if (!*vertices) return -1;
    MeshVertex* profile = static_cast<MeshVertex*>(QvAlloc(sizeof(MeshVertex) * size_t(points)));
    if (!profile) return DropMesh(vertices, vertexCount);
    const float e = 1.0f / float(n);
    const float radiusStep = radius * e, heightStep = height * e;
    const Vector3 slant{height, height, 0};
    Vector3 normal;
    NormalizeVector3_NoLock(&normal, &slant);
    for (int j = 0; j <= n; j++)
        profile[j] = MeshVertex{float(j) * radiusStep,
                                height * 0.5f - float(j) * heightStep,
                                0,
                                normal.x,
                                normal.y,
                                normal.z,
                                colour,
                                0,
                                0};
    Revolve(*vertices, profile, m, points, float(2 * kPi / m), 1.0f / float(m), e, Centre{cx, cy, cz},
            colour);
    const int centre = m * points;
    (*vertices)[centre] = MeshVertex{cx, cy - height * 0.5f, cz, 0, -1, 0, colour, 0, 0};
    *indexCount = m * (6 * n + 3);
    *indices = static_cast<uint16_t*>(QvAlloc(sizeof(uint16_t) * size_t(*indexCount)));
    QvFree(profile);
    if (!*indices) return DropMesh(vertices, vertexCount, indexCount);
    uint16_t* out = Bands(*indices, m, n, points);
    for (int k = 0; k < m; k++) {
        *out++ = uint16_t(centre);
        *out++ = uint16_t(k * points + n);
        *out++ = uint16_t(((k + 1) % m) * points + n);
    }
    return 0;
}
