// Graphs drawn through the device onto any four screen corners (top-left, top-right,
// bottom-left, bottom-right). An upright rectangle is a stretched draw. A graph of one piece on a
// parallelogram is drawn on the 2D roads' pixels and texels: their two triangles, each pixel
// tested by the device, a blend graph read at the same texel. Otherwise each texture piece takes
// its corners from the bilinear blend of the four and goes into the batch as one quad when they
// form a parallelogram, or as an 8 x 8 grid when they do not. With the subdivision switch on, or
// a blend graph selected for any other graph or shape, the graph is split along its
// anti-diagonal into two triangles with an affine map each, and every piece is drawn at once as a
// strip.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/text_routines.h"
#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "image/triangle_walk.h"

using namespace d3d;
namespace p3 = plat::d3d;

namespace {

struct BlendVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u0, v0, u1, v1;
};
static_assert(sizeof(TexVertex) == 28 && sizeof(BlendVertex) == 40);

// The grid of the projective case, reused by every call under the library lock.
TexVertex g_grid[64];

D3DDeviceData* CurrentInUse() {
    Direct3DState& st = State();
    D3DDeviceData* r = &st.records[st.currentDevice];
    return r->inUse ? r : nullptr;
}

bool BlendGraphSelected() {
    return GetDrawSettings().blendGraph != -1;
}

float Cross(float ax, float ay, float bx, float by) {
    return ax * by - ay * bx;
}

// The piece's texture rectangle, drawn a sixty-fourth of a texel inside its edges: unshifted
// corners put pixel centres on texel edges, where a pixel at the far edge would otherwise take
// the texel beyond the piece (the texture's padding, or another graph's pixels).
struct TexRect {
    float u0, v0, u1, v1;
};
TexRect InsetRect(const Surface3DData& p, const ImageBody& body) {
    const float du = body.width > 0 ? 1.0f / (64.0f * float(body.width)) : 0.0f;
    const float dv = body.height > 0 ? 1.0f / (64.0f * float(body.height)) : 0.0f;
    return TexRect{p.quad[0].u + du, p.quad[0].v + dv, p.quad[3].u - du, p.quad[3].v - dv};
}

// The piece's texture bound, its program current. Null for a piece or body that has gone.
const Surface3DData* BindPiece(int index, D3DDeviceData* r, int handle, const ImageBody** bodyOut) {
    const Surface3DData* p = GetSurface3DData(handle);
    const ImageBody* body = p ? GetImageBodyRecord(p->body) : nullptr;
    if (!body) return nullptr;
    *bodyOut = body;
    if (body->surface != r->texture) {
        G_D3D_SetDeviceTexture(index, body->surface);
        G_D3D_ApplyBlendProgram(index);
    }
    return p;
}

// Six batch vertices of a quad in the record's layout: corner k at (x[k], y[k]) with the
// template corner t[k]'s texture coordinates.
void WriteQuad(int index, D3DDeviceData* r, const Surface3DData& p, const TexRect& t, const float x[4],
               const float y[4], const int order[6]) {
    const int type = r->vertexType;
    if (type != 1 && type != 2) return;
    auto* out = static_cast<uint8_t*>(G_D3D_ReserveTriangleListVertices(index, 6));
    if (!out) return;
    const float z = GetDrawSettings().draw2DZ;
    const uint32_t diffuse = State().diffuse;
    const float biw = State().blendInvWidth, bih = State().blendInvHeight;
    const TexVertex* q = p.quad;
    const float us[4] = {t.u0, t.u1, t.u0, t.u1}, vs[4] = {t.v0, t.v0, t.v1, t.v1};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        if (type == 1) {
            const TexVertex v{x[k], y[k], z, 1.0f, diffuse, us[k], vs[k]};
            std::memcpy(out + i * sizeof v, &v, sizeof v);
        } else {
            const BlendVertex v{x[k],         y[k],         z,     1.0f, diffuse, 0xFFFFFFFFu,
                                q[k].x * biw, q[k].y * bih, us[k], vs[k]};
            std::memcpy(out + i * sizeof v, &v, sizeof v);
        }
    }
    G_D3D_CommitQuadVertices(index);
}

// The grid of a projective piece: rows from the left edge to the right one, in sevenths.
void DrawGrid(int index, const TexRect& t, const float x[4], const float y[4]) {
    const float z = GetDrawSettings().draw2DZ;
    const uint32_t diffuse = State().diffuse;
    const float leftStepX = (x[2] - x[0]) / 7.0f, leftStepY = (y[2] - y[0]) / 7.0f;
    const float rightStepX = (x[3] - x[1]) / 7.0f, rightStepY = (y[3] - y[1]) / 7.0f;
    const float uStep = (t.u1 - t.u0) / 7.0f, vStep = (t.v1 - t.v0) / 7.0f;
    float lx = x[0], ly = y[0], rx = x[1], ry = y[1], v = t.v0;
    for (int row = 0; row < 8; ++row) {
        const float stepX = (rx - lx) / 7.0f, stepY = (ry - ly) / 7.0f;
        float px = lx, py = ly, u = t.u0;
        for (int c = 0; c < 8; ++c) {
            g_grid[row * 8 + c] = TexVertex{px, py, z, 1.0f, diffuse, u, v};
            px += stepX, py += stepY, u += uStep;
        }
        lx += leftStepX, ly += leftStepY, rx += rightStepX, ry += rightStepY, v += vStep;
    }
    G_D3D_DrawIndexedGridStrip(index, 8, 8, g_grid);
}

// Whether the corners (top-left, top-right, bottom-left, bottom-right) form a parallelogram to
// within a pixel: opposite edges equal. Such a piece is drawn as two flat triangles, any other
// mapped bilinearly.
bool Parallelogram(const float x[4], const float y[4]) {
    return std::fabs((x[1] - x[0]) - (x[3] - x[2])) < 1 && std::fabs((y[1] - y[0]) - (y[3] - y[2])) < 1 &&
           std::fabs((x[2] - x[0]) - (x[3] - x[1])) < 1 && std::fabs((y[2] - y[0]) - (y[3] - y[1])) < 1;
}

// The graph onto four target corners (top-left, top-right, bottom-left, bottom-right) as the 2D
// roads draw it: the triangles (top-left, top-right, bottom-left) and (top-right, bottom-left,
// bottom-right) with texel positions from (0, 0) to the graph's size, each on the pixels the
// shared fill rule gives it, and each pixel with the texel the fixed point gives it (held within
// the picture), the blend graph's at the same texel. Drawn at once with the graph's one piece.
// False where the device's vertices cannot carry the texel or the corners lie beyond the fixed
// point's range: the caller draws the quad itself.
bool DrawSteppedQuad(int index, D3DDeviceData* r, const GraphRecord* g, const int (&xs)[4],
                     const int (&ys)[4]) {
    using namespace shapewalk;
    constexpr int kTriangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
    const int32_t us[4] = {0, g->width, 0, g->width}, vs[4] = {0, 0, g->height, g->height};
    d3dshapes::ShapeQuad quads[2][d3dshapes::kTriangleQuads];
    TriangleTexture texture[2];
    int counts[2] = {};
    for (int t = 0; t < 2; ++t) {
        int tx[3], ty[3];
        uint32_t X[3], Y[3], U[3], V[3];
        for (int i = 0; i < 3; ++i) {
            const int k = kTriangles[t][i];
            tx[i] = xs[k], ty[i] = ys[k];
            X[i] = FixedCorner(xs[k]), Y[i] = FixedCorner(ys[k]);
            U[i] = uint32_t(us[k]) * kFixedOne, V[i] = uint32_t(vs[k]) * kFixedOne;
        }
        counts[t] = d3dshapes::SteppedTriangleQuads(tx, ty, quads[t]);
        if (counts[t] < 0) return false;
        if (!TriangleGradients(X, Y, U, V, &texture[t])) counts[t] = 0;
        NudgeTowardPixelInside(&texture[t]);
    }
    const ImageBody* body = nullptr;
    const Surface3DData* p = BindPiece(index, r, g->tiles[0], &body);
    if (!p) return false;
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    const int type = r->vertexType;
    if (type != 1 && type != 2) return false;
    G_D3D_FlushDeviceVertexBatch(index);
    G_D3D_SampleInsidePiece(index, p);
    G_D3D_SendTextureWindow(index);
    if (r->skipDraw) return true;
    const DrawSettings& ds = GetDrawSettings();
    const uint32_t ox = uint32_t(ds.targetRect[0]), oy = uint32_t(ds.targetRect[1]);
    const uint32_t limits[2] = {uint32_t(g->width) * kFixedOne, uint32_t(g->height) * kFixedOne};
    // The picture's top-left in each coordinate set: the blend graph's, read on the first set
    // with the graph on the second, starts at its own top-left, as the graph's piece does.
    const float pu = p->quad[0].u, pv = p->quad[0].v, bu = type == 2 ? 0.0f : pu, bv = type == 2 ? 0.0f : pv;
    p3::TexShapeVertex v[2 * d3dshapes::kTriangleQuads * 6];
    int n = 0;
    for (int t = 0; t < 2; ++t) {
        // The texel forms in the device's pixel positions (x + ox, y + oy), modulo 2^32.
        const TriangleTexture& m = texture[t];
        const uint32_t x0 = ox + uint32_t(m.x0), y0 = oy + uint32_t(m.y0);
        const int32_t texel[8] = {
            int32_t(m.ux), int32_t(m.uy), int32_t(m.u0 - x0 * m.ux - y0 * m.uy), int32_t(limits[0]),
            int32_t(m.vx), int32_t(m.vy), int32_t(m.v0 - x0 * m.vx - y0 * m.vy), int32_t(limits[1])};
        for (int q = 0; q < counts[t]; ++q) {
            const d3dshapes::ShapeQuad& quad = quads[t][q];
            int order[6];
            d3dshapes::ShapeQuadOrder(quad.corners, order);
            for (int k : order) {
                p3::TexShapeVertex& out = v[n++];
                out = p3::TexShapeVertex{};
                out.x = quad.corners[k][0], out.y = quad.corners[k][1], out.z = ds.draw2DZ, out.rhw = 1.0f;
                out.diffuse = State().diffuse;
                out.u0 = bu, out.v0 = bv, out.u1 = pu, out.v1 = pv;
                memcpy(out.shape, quad.shape, sizeof out.shape);
                memcpy(out.texel, texel, sizeof out.texel);
            }
        }
    }
    if (n > 0) p3::DrawPrimitive(r->device, p3::kTriangleList, p3::kFvfTexShape, v, n);
    return true;
}

}  // namespace

void G_D3D_DrawPieceFourCorners(int handle, float x1, float y1, float x2, float y2, float x3, float y3,
                                float x4, float y4) {
    D3DDeviceData* r = CurrentInUse();
    if (!Up() || !r) return;
    const int index = State().currentDevice;
    const ImageBody* body = nullptr;
    const Surface3DData* p = BindPiece(index, r, handle, &body);
    if (!p) return;
    const TexRect t = InsetRect(*p, *body);
    const float x[4] = {x1, x2, x3, x4}, y[4] = {y1, y2, y3, y4};
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    if (!Parallelogram(x, y)) {
        DrawGrid(index, t, x, y);
        return;
    }
    static const int kPlain[6] = {0, 1, 2, 3, 2, 1}, kSwapped[6] = {0, 2, 1, 3, 1, 2};
    const bool swap =
        Cross(x2 - x1, y2 - y1, x3 - x1, y3 - y1) <= 0 && Cross(x3 - x4, y3 - y4, x2 - x4, y2 - y4) <= 0;
    WriteQuad(index, r, *p, t, x, y, swap ? kSwapped : kPlain);
}

namespace {

int SubdividedFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                          const GraphRecord* g, int transparent);

// The float form; truncated: a program's corners, which a graph of one piece drawn as two flat
// triangles takes truncated toward zero onto the 2D roads' pixels, through a blend graph too.
// Otherwise a blend graph takes the corners truncated onto the subdividing method.
int FourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     const GraphRecord* g, int transparent, bool truncated) {
    if (!Up() || !g) return -1;
    if (State().softwareDrawing) return 0;
    const float cx[4] = {x1, x2, x3, x4}, cy[4] = {y1, y2, y3, y4};
    const bool stepped = truncated && g->tileCount == 1 && Parallelogram(cx, cy);
    const bool blendGraph = BlendGraphSelected();
    const auto subdivided = [&] {
        return SubdividedFourCorners(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2),
                                     FloatToInt(x3), FloatToInt(y3), FloatToInt(x4), FloatToInt(y4), g,
                                     transparent);
    };
    if (blendGraph && !stepped) return subdivided();
    D3DDeviceData* r = CurrentInUse();
    if (!r) return -1;
    const int index = State().currentDevice;
    G_D3D_BeginSceneIfNeeded();
    const Surface3DData* first = g->tileCount > 0 ? GetSurface3DData(g->tiles[0]) : nullptr;
    const ImageBody* body = first ? GetImageBodyRecord(first->body) : nullptr;
    if (!body) return -1;
    const DrawSettings& ds = GetDrawSettings();
    G_D3D_SetupDrawStates(body, (transparent ? kDrawTransparent : 0) | (ds.zEnable ? kDrawUseZ : 0));
    if (stepped) {
        const int xs[4] = {FloatToInt(x1), FloatToInt(x2), FloatToInt(x3), FloatToInt(x4)};
        const int ys[4] = {FloatToInt(y1), FloatToInt(y2), FloatToInt(y3), FloatToInt(y4)};
        if (DrawSteppedQuad(index, r, g, xs, ys)) {
            d3dshapes::EndStep();
            return 0;
        }
        if (blendGraph) return subdivided();
    }
    const float ox = float(ds.targetRect[0]), oy = float(ds.targetRect[1]);
    x1 += ox, x2 += ox, x3 += ox, x4 += ox;
    y1 += oy, y2 += oy, y3 += oy, y4 += oy;
    if (g->tileCount == 1) {
        G_D3D_DrawPieceFourCorners(g->tiles[0], x1, y1, x2, y2, x3, y3, x4, y4);
        d3dshapes::EndStep();
        return 0;
    }
    // Each piece's corners from the bilinear blend of the graph's, worked in double.
    const double dlx = double(x3) - x1, dly = double(y3) - y1, drx = double(x4) - x2, dry = double(y4) - y2;
    const double iw = 1.0 / g->width, ih = 1.0 / g->height;
    for (int i = 0; i < g->tileCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->tiles[i]);
        if (!p) return -1;
        float cx[4], cy[4];
        for (int k = 0; k < 4; ++k) {
            const double s = p->quad[k].y * ih, t = p->quad[k].x * iw;
            const double lx = x1 + s * dlx, ly = y1 + s * dly, rx = x2 + s * drx, ry = y2 + s * dry;
            cx[k] = float(lx + t * (rx - lx)), cy[k] = float(ly + t * (ry - ly));
        }
        G_D3D_DrawPieceFourCorners(g->tiles[i], cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], cx[3], cy[3]);
    }
    d3dshapes::EndStep();
    return 0;
}

}  // namespace

int G_D3D_DrawGraphFourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                    float y4, const GraphRecord* g, int transparent) {
    return FourCornersFloat(x1, y1, x2, y2, x3, y3, x4, y4, g, transparent, false);
}

int G_D3D_DrawGraphFourCornersFloatTruncated(float x1, float y1, float x2, float y2, float x3, float y3,
                                             float x4, float y4, const GraphRecord* g, int transparent) {
    return FourCornersFloat(x1, y1, x2, y2, x3, y3, x4, y4, g, transparent, true);
}

int G_D3D_DrawGraphFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                               const GraphRecord* g, int transparent) {
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return G_D3D_DrawGraphStretched(x1, y1, x4, y4, g, transparent, 1);
    if (!State().fourCornerSubdivision)
        return G_D3D_DrawGraphFourCornersFloatTruncated(float(x1), float(y1), float(x2), float(y2), float(x3),
                                                        float(y3), float(x4), float(y4), g, transparent);
    return SubdividedFourCorners(x1, y1, x2, y2, x3, y3, x4, y4, g, transparent);
}

namespace {

// The subdividing method: the graph split along its anti-diagonal, each half on one affine map,
// each piece drawn at once. An upright rectangle is a stretched draw.
int SubdividedFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                          const GraphRecord* g, int transparent) {
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4)
        return G_D3D_DrawGraphStretched(x1, y1, x4, y4, g, transparent, 1);
    if (!Up() || !g) return -1;
    if (State().softwareDrawing) return 0;
    D3DDeviceData* r = CurrentInUse();
    if (!r) return -1;
    const int index = State().currentDevice;
    // Pieces go to the device at once, after everything queued before.
    G_D3D_FlushDeviceVertexBatch(index);
    const DrawSettings& ds = GetDrawSettings();
    // Corners near the int range's ends stay there once placed: summed in 64 bits.
    const int64_t ox = ds.targetRect[0], oy = ds.targetRect[1];
    const float X1 = float(x1 + ox), Y1 = float(y1 + oy), X2 = float(x2 + ox), Y2 = float(y2 + oy);
    const float X3 = float(x3 + ox), Y3 = float(y3 + oy), X4 = float(x4 + ox), Y4 = float(y4 + oy);
    G_D3D_BeginSceneIfNeeded();
    const Surface3DData* first = g->tileCount > 0 ? GetSurface3DData(g->tiles[0]) : nullptr;
    const ImageBody* firstBody = first ? GetImageBodyRecord(first->body) : nullptr;
    if (!firstBody) return -1;
    G_D3D_SetupDrawStates(firstBody, (transparent ? kDrawTransparent : 0) | kDrawKeepAlphaTestBilinear |
                                         (ds.zEnable ? kDrawUseZ : 0));
    const float w = float(g->width), h = float(g->height);
    // Above the anti-diagonal the map that holds the top-left corner; below it the one that
    // holds the bottom-right. They agree on the diagonal.
    auto upperLeft = [&](float tx, float ty, float& sx, float& sy) {
        sx = X1 - 0.5f + tx * (X2 - X1) / w + ty * (X3 - X1) / h;
        sy = Y1 - 0.5f + tx * (Y2 - Y1) / w + ty * (Y3 - Y1) / h;
    };
    auto lowerRight = [&](float tx, float ty, float& sx, float& sy) {
        sx = X4 - 0.5f + (tx - w) * (X4 - X3) / w + (ty - h) * (X4 - X2) / h;
        sy = Y4 - 0.5f + (tx - w) * (Y4 - Y3) / w + (ty - h) * (Y4 - Y2) / h;
    };
    if (r->programDirty || r->textureChanged) G_D3D_ApplyBlendProgram(index);
    const int type = r->vertexType;
    if (type == 1 || type == 2) {
        const float z = ds.draw2DZ;
        const float biw = State().blendInvWidth, bih = State().blendInvHeight;
        for (int i = 0; i < g->tileCount; ++i) {
            const ImageBody* body = nullptr;
            const Surface3DData* p = BindPiece(index, r, g->tiles[i], &body);
            if (!p) return -1;
            G_D3D_SampleInsidePiece(index, p);
            G_D3D_SendTextureWindow(index);
            const TexRect t = InsetRect(*p, *body);
            const float us[4] = {t.u0, t.u1, t.u0, t.u1}, vs[4] = {t.v0, t.v0, t.v1, t.v1};
            float px[4], py[4];
            for (int k = 0; k < 4; ++k) {
                if (p->cornerFlags[k])
                    upperLeft(p->quad[k].x, p->quad[k].y, px[k], py[k]);
                else
                    lowerRight(p->quad[k].x, p->quad[k].y, px[k], py[k]);
            }
            const float U = Cross(px[1] - px[0], py[1] - py[0], px[2] - px[0], py[2] - py[0]);
            const float P = Cross(px[2] - px[3], py[2] - py[3], px[1] - px[3], py[1] - py[3]);
            int order[4] = {0, 1, 2, 3};
            if (U < 0 || (U == 0 && P <= 0)) order[1] = 2, order[2] = 1;
            const uint32_t diffuse = State().diffuse;
            if (type == 1) {
                TexVertex v[4];
                for (int j = 0; j < 4; ++j) {
                    const int k = order[j];
                    v[j] = TexVertex{px[k], py[k], z, 1.0f, diffuse, us[k], vs[k]};
                }
                p3::DrawPrimitive(r->device, p3::kTriangleStrip, p3::kFvfTex1, v, 4);
            } else {
                BlendVertex v[4];
                for (int j = 0; j < 4; ++j) {
                    const TexVertex& t = p->quad[order[j]];
                    v[j] = BlendVertex{px[order[j]], py[order[j]], z,         1.0f, diffuse,
                                       0xFFFFFFFFu,  t.x * biw,    t.y * bih, t.u,  t.v};
                }
                p3::DrawPrimitive(r->device, p3::kTriangleStrip, p3::kFvfBlend, v, 4);
            }
        }
    }
    d3dshapes::EndStep();
    return 0;
}

}  // namespace
