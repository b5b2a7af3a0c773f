// Graph billboards: a graph as a quad facing the camera, laid out in the plane of the camera's
// right and up axes around a world point, projected like the 3D lists and drawn with the Z
// buffer as two triangles.
#include <algorithm>
#include <cstdint>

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

// Corner offsets along the right (x) and up (y) axes: top-left, top-right, bottom-left,
// bottom-right.
struct Corners {
    float x[4], y[4];
};

Corners Box(float left, float right, float top, float bottom) {
    return Corners{{left, right, left, right}, {top, top, bottom, bottom}};
}

Corners Rotated(Corners c, double angle) {
    float s = 0, co = 0;
    SinCos(float(angle), &s, &co);
    for (int i = 0; i < 4; i++) {
        const float x = c.x[i], y = c.y[i];
        c.x[i] = co * x - s * y;
        c.y[i] = s * x + co * y;
    }
    return c;
}

// The frame of every billboard around its corners, made from the graph's width and height.
template <class MakeCorners>
int DrawBillboard(float x, float y, float z, int graph, int transparent, MakeCorners make) {
    if (NothingToDraw()) return 0;
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    if (!IsApplicationActive_NoLock()) {
        WaitWhileInactive();
        // The wait pumps messages: the graph may have gone meanwhile.
        if (!(record = GetGraphRecord_NoLock(graph))) return -1;
    }
    if (record->movie >= 0) drawframe::PullMovieFrame(graph);
    const DrawSettings& ds = GetDrawSettings();
    const bool texture = record->options[0] != 0;
    const Matrix4 m = TargetCombinedMatrix(VertexOriginFor(texture));
    const Corners c = make(float(record->width), float(record->height));
    const Vector3 position{x, y, z};
    // Where nothing blends the parameter weighs nothing: the quad stays opaque, as the 3D lists
    // keep their vertices' alpha, and the device's depth pass does not take it for transparent.
    const uint8_t b = uint8_t(ds.drawColor), g = uint8_t(ds.drawColor >> 8), r = uint8_t(ds.drawColor >> 16),
                  a = ds.blendMode != 0 || ds.blendParamAlphaInNoBlend ? uint8_t(ds.blendParam) : 255;
    static constexpr float kU[4] = {0, 1, 0, 1}, kV[4] = {0, 0, 1, 1};
    TransformedVertex corner[4];
    for (int i = 0; i < 4; i++) {
        Vector3 p{c.x[i], c.y[i], 0};
        MakeBillboardCornerPoint(&p, &position);
        corner[i] = ProjectPoint(m, p);
        corner[i].b = b, corner[i].g = g, corner[i].r = r, corner[i].a = a;
        corner[i].u = kU[i], corner[i].v = kV[i];
    }
    // The device sets the quad's texture coordinates in place.
    TransformedVertex quad[6] = {corner[0], corner[1], corner[2], corner[3], corner[2], corner[1]};
    Rect affected{};
    // Unlike the lists' box, this one is in target pixels, the origin the corners carry included.
    if (AffectedRectNeeded(texture))
        affected = WidenedBounds(4, [&](int i) { return std::pair{corner[i].x, corner[i].y}; });
    return Bracketed(affected, [&] {
        return texture ? OnDeviceInBlendMode(
                             affected,
                             [&] { return G_D3D_DrawTexturedTriangles(quad, 2, record, transparent, 1, 1); })
                       : softrender::DrawTexturedTriangles2D(quad, 2, record, transparent, 1, 1);
    });
}

}  // namespace

void MakeBillboardCornerPoint(Vector3* corner, const Vector3* position) {
    // The billboard matrix holds the view's right axis in its first row and its up axis in the second.
    const Matrix4& axes = GetDrawSettings().billboardMatrix;
    const float cx = corner->x, cy = corner->y;
    corner->x = (axes.m[1][0] * cy + axes.m[0][0] * cx) + position->x;
    corner->y = (axes.m[1][1] * cy + axes.m[0][1] * cx) + position->y;
    corner->z = (axes.m[1][2] * cy + axes.m[0][2] * cx) + position->z;
}

int DrawGraphBillboard_NoLock(float x, float y, float z, int graph, int transparent) {
    return DrawBillboard(x, y, z, graph, transparent, [](float w, float h) {
        const float hw = w * 0.5f, hh = h * 0.5f;
        return Box(-hw, hw, hh, -hh);
    });
}

int DrawGraphBillboardScaled_NoLock(float x, float y, float z, double scaleX, double scaleY, int graph,
                                    int transparent) {
    return DrawBillboard(x, y, z, graph, transparent, [&](float w, float h) {
        const float hw = float(w * scaleX * 0.5), hh = float(h * scaleY * 0.5);
        return Box(-hw, hw, hh, -hh);
    });
}

int DrawGraphBillboardRotated_NoLock(float x, float y, float z, double scale, double angle, int graph,
                                     int transparent, int turn) {
    return DrawBillboard(x, y, z, graph, transparent, [&](float w, float h) {
        const float s = float(scale);
        const float hw = (turn == 1 ? -1.0f : 1.0f) * s * w * 0.5f, hh = s * h * 0.5f;
        return Rotated(Box(-hw, hw, hh, -hh), angle);
    });
}

int DrawGraphBillboardPivoted_NoLock(float x, float y, float z, float pivotX, float pivotY, double scaleX,
                                     double scaleY, double angle, int graph, int transparent, int turn) {
    return DrawBillboard(x, y, z, graph, transparent, [&](float w, float h) {
        // The pivot is a pixel of the graph; the scaled graph spans it on every side, first row on top.
        const float sx = float(scaleX), sy = float(scaleY);
        float left = -(pivotX * sx), right = (w - pivotX) * sx;
        const float top = pivotY * sy, bottom = -((h - pivotY) * sy);
        if (turn == 1) std::swap(left, right);
        return Rotated(Box(left, right, top, bottom), angle);
    });
}
