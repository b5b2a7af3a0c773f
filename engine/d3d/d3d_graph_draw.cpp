// Graphs drawn through the device: two triangles per texture piece appended to the current
// record's batch, at a point (one texel per pixel, shifted half a pixel so texels land on pixel
// centres), stretched to a rectangle, or scaled and turned about the graph's centre. Float
// positions are truncated toward zero, so a graph lands on the pixels the 2D roads give it. Nothing is
// drawn here: the batch reaches the device at its next flush.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_routines.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"

using namespace d3d;

namespace {

// One corner of a piece's quad: screen position, the piece's texture coordinates and the blend
// graph's.
struct Corner {
    float x, y, u, v, bu, bv;
};

struct Frame {
    D3DDeviceData* record;
    int index;
};

float AsFloat(int32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

// The common start of every body: the device, the software-drawing flag, the scene and the
// draw states from the first piece. 1: go on; 0 or -1: return that.
int Begin(const GraphRecord* g, int flags, Frame* f) {
    Direct3DState& st = State();
    f->index = st.currentDevice;
    f->record = &st.records[f->index];
    G_D3D_BeginSceneIfNeeded();
    const Surface3DData* first = g->tileCount > 0 ? GetSurface3DData(g->tiles[0]) : nullptr;
    if (!first) return -1;
    G_D3D_SetupDrawStates(GetImageBodyRecord(first->body), flags);
    return 1;
}

// The six vertices of a quad in the layout of the record's vertex type.
void Write(const Frame& f, const Corner c[4]) {
    D3DDeviceData* r = f.record;
    const int type = r->vertexType;
    if (type != 1 && type != 2) return;
    auto* out = static_cast<uint8_t*>(G_D3D_ReserveTriangleListVertices(f.index, 6));
    if (!out) return;
    const float z = GetDrawSettings().draw2DZ;
    const uint32_t diffuse = State().diffuse;
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    const int stride = kVertexStride[type];
    for (int i = 0; i < 6; ++i) {
        const Corner& k = c[kOrder[i]];
        uint8_t* p = out + i * stride;
        memcpy(p, &k.x, 4);
        memcpy(p + 4, &k.y, 4);
        memcpy(p + 8, &z, 4);
        memcpy(p + 16, &diffuse, 4);
        if (type == 1) {
            memcpy(p + 20, &k.u, 4);
            memcpy(p + 24, &k.v, 4);
        } else {
            memcpy(p + 24, &k.bu, 4);
            memcpy(p + 28, &k.bv, 4);
            memcpy(p + 32, &k.u, 4);
            memcpy(p + 36, &k.v, 4);
        }
    }
    G_D3D_CommitQuadVertices(f.index);
}

// Per piece: its texture bound and the blend program current, then the corners the body makes.
template <class Corners>
int EachPiece(const Frame& f, const GraphRecord* g, Corners corners) {
    for (int i = 0; i < g->tileCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->tiles[i]);
        if (!p) return -1;
        const ImageBody* body = GetImageBodyRecord(p->body);
        if (!body) return -1;
        if (body->surface != f.record->texture) G_D3D_SetDeviceTexture(f.index, body->surface);
        if (f.record->programDirty || f.record->textureChanged) G_D3D_ApplyBlendProgram(f.index);
        G_D3D_SampleInsidePiece(f.index, p);
        Corner c[4];
        corners(*p, *body, c);
        Write(f, c);
    }
    return 0;
}

int End(const Frame& f) {
    if (State().endSceneEachCall) G_D3D_EndDeviceScene(f.index);
    return 0;
}

// Moves a corner's position onto a clip edge with its texture coordinates: du and dv are the
// texture distances per pixel, bu and bv the blend graph's.
void Clip(Corner& c, float lc, float rc, float tc, float bc, float du, float dv, float dbu, float dbv) {
    if (c.x < lc) {
        const float d = lc - c.x;
        c.u += d * du, c.bu += d * dbu, c.x = lc;
    } else if (c.x > rc) {
        const float d = c.x - rc;
        c.u -= d * du, c.bu -= d * dbu, c.x = rc;
    }
    if (c.y < tc) {
        const float d = tc - c.y;
        c.v += d * dv, c.bv += d * dbv, c.y = tc;
    } else if (c.y > bc) {
        const float d = c.y - bc;
        c.v -= d * dv, c.bv -= d * dbv, c.y = bc;
    }
}

bool CanDraw() {
    return Up();
}

}  // namespace

int G_D3D_DrawGraphAtPoint(int32_t ax, int32_t ay, const GraphRecord* g, int transparent, int intForm) {
    Direct3DState& st = State();
    if (!CanDraw() || !st.records[st.currentDevice].inUse || !g) return -1;
    if (st.softwareDrawing) return 0;
    float fx, fy;
    int x, y;
    if (intForm) {
        x = ax, y = ay, fx = float(ax), fy = float(ay);
    } else {
        // The position is truncated toward zero, as the 2D roads place it.
        x = FloatToInt(AsFloat(ax)), y = FloatToInt(AsFloat(ay)), fx = float(x), fy = float(y);
    }
    const DrawSettings& ds = GetDrawSettings();
    const Rect& a = ds.drawArea;
    const int flags = (transparent ? kDrawTransparent : 0) | (intForm ? kDrawKeepAlphaTestBilinear : 0) |
                      (ds.zEnable ? kDrawUseZ : 0);
    const bool whole =
        x >= a.left && y >= a.top && int64_t(x) + g->width <= a.right && int64_t(y) + g->height <= a.bottom;
    if (!whole &&
        (int64_t(x) + g->width <= a.left || int64_t(y) + g->height <= a.top || y >= a.bottom || x >= a.right))
        return 0;
    Frame f{};
    if (const int go = Begin(g, flags, &f); go != 1) return go;
    const float ox = float(ds.targetRect[0]), oy = float(ds.targetRect[1]);
    const float X = fx - 0.5f + ox, Y = fy - 0.5f + oy;
    const float lc = ox + ds.drawAreaF[0], tc = oy + ds.drawAreaF[1], rc = ox + ds.drawAreaF[2],
                bc = oy + ds.drawAreaF[3];
    const float biw = st.blendInvWidth, bih = st.blendInvHeight;
    const int result = EachPiece(f, g, [&](const Surface3DData& p, const ImageBody& b, Corner* c) {
        for (int i = 0; i < 4; ++i) {
            const TexVertex& t = p.quad[i];
            c[i] = Corner{X + t.x, Y + t.y, t.u, t.v, t.x * biw, t.y * bih};
        }
        if (whole) return;
        const float du = 1.0f / float(b.width), dv = 1.0f / float(b.height);
        for (int i = 0; i < 4; ++i) Clip(c[i], lc, rc, tc, bc, du, dv, biw, bih);
    });
    if (result != 0) return result;
    return End(f);
}

int G_D3D_DrawGraphStretched(int32_t ax1, int32_t ay1, int32_t ax2, int32_t ay2, const GraphRecord* g,
                             int transparent, int intForm) {
    Direct3DState& st = State();
    if (!CanDraw() || !g) return -1;
    if (st.softwareDrawing) return 0;
    float f1x, f1y, f2x, f2y;
    int x1, y1, x2, y2;
    if (intForm) {
        x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
        f1x = float(x1), f1y = float(y1), f2x = float(x2), f2y = float(y2);
    } else {
        // The corners are truncated toward zero, as the 2D roads place them.
        x1 = FloatToInt(AsFloat(ax1)), y1 = FloatToInt(AsFloat(ay1));
        x2 = FloatToInt(AsFloat(ax2)), y2 = FloatToInt(AsFloat(ay2));
        f1x = float(x1), f1y = float(y1), f2x = float(x2), f2y = float(y2);
    }
    if (x1 == x2 || y1 == y2) return -1;
    const DrawSettings& ds = GetDrawSettings();
    const Rect& a = ds.drawArea;
    const int flags = (transparent ? kDrawTransparent : 0) |
                      (intForm && ds.samplingMode != 1 ? kDrawKeepAlphaTestBilinear : 0) |
                      (ds.zEnable ? kDrawUseZ : 0);
    const int minX = x1 < x2 ? x1 : x2, maxX = x1 < x2 ? x2 : x1;
    const int minY = y1 < y2 ? y1 : y2, maxY = y1 < y2 ? y2 : y1;
    const bool whole = minX >= a.left && minY >= a.top && maxX <= a.right && maxY <= a.bottom;
    if (!whole && (maxX <= a.left || maxY <= a.top || minY >= a.bottom || minX >= a.right)) return 0;
    Frame f{};
    if (!st.records[st.currentDevice].inUse) return -1;
    if (const int go = Begin(g, flags, &f); go != 1) return go;
    const float sx = (f2x - f1x) / float(g->width), sy = (f2y - f1y) / float(g->height);
    const float ox = float(ds.targetRect[0]), oy = float(ds.targetRect[1]);
    const float X = f1x - 0.5f + ox, Y = f1y - 0.5f + oy;
    const float lc = ox + ds.drawAreaF[0] - 0.5f, tc = oy + ds.drawAreaF[1] - 0.5f,
                rc = ox + ds.drawAreaF[2] - 0.5f, bc = oy + ds.drawAreaF[3] - 0.5f;
    const float biw = st.blendInvWidth, bih = st.blendInvHeight;
    // A mirrored axis shows, as on the 2D roads, the unmirrored stepping's texel counted from the
    // far side: each pixel samples half a pixel nearer the near corner's texel, less a hair so
    // that a pixel whose stepping lands on a texel's edge keeps the texel before it. An enlarged
    // axis shows, as there, the texel under the pixel's top-left corner: each pixel samples half a
    // pixel back, and a hair on, less than the texel's least distance from a pixel corner (a
    // pixel's share of a texel), so that a corner on a texel's edge takes the texel after it.
    // Filtered sampling keeps the centres.
    const bool nearest = ds.samplingMode != 1;
    const auto shift = [nearest](float scale, float extent) {
        if (!nearest) return 0.0f;
        if (scale < 0) return -0.5f / scale - 1.0f / 1024.0f;
        if (scale > 1) return -0.5f / scale + 0.25f / std::max(256.0f, extent);
        return 0.0f;
    };
    const float mx = shift(sx, std::fabs(f2x - f1x)), my = shift(sy, std::fabs(f2y - f1y));
    const int result = EachPiece(f, g, [&](const Surface3DData& p, const ImageBody& b, Corner* c) {
        // The blend graph, read at the same texel, moves with it.
        const float su = mx / float(b.width), sv = my / float(b.height);
        for (int i = 0; i < 4; ++i) {
            const TexVertex& t = p.quad[i];
            c[i] = Corner{X + sx * t.x, Y + sy * t.y, t.u + su, t.v + sv, (t.x + mx) * biw, (t.y + my) * bih};
        }
        if (whole) return;
        // A mirrored quad runs its texture the other way: the distance per pixel takes the sign.
        const float du = 1.0f / (sx * float(b.width)), dv = 1.0f / (sy * float(b.height));
        for (int i = 0; i < 4; ++i) Clip(c[i], lc, rc, tc, bc, du, dv, biw / sx, bih / sy);
    });
    if (result != 0) return result;
    return End(f);
}

int G_D3D_DrawGraphScaledRotated(float x, float y, double scale, double angle, const GraphRecord* g,
                                 int transparent, int turn) {
    Direct3DState& st = State();
    if (!CanDraw() || !g) return -1;
    if (st.softwareDrawing) return 0;
    if (scale == 0.0) return -1;
    if (!st.records[st.currentDevice].inUse) return -1;
    const DrawSettings& ds = GetDrawSettings();
    // The centre is truncated toward zero, as the 2D roads place it.
    x = float(FloatToInt(x)) + float(ds.targetRect[0]);
    y = float(FloatToInt(y)) + float(ds.targetRect[1]);
    const int flags = (transparent ? kDrawTransparent : 0) | (ds.zEnable ? kDrawUseZ : 0);
    Frame f{};
    if (const int go = Begin(g, flags, &f); go != 1) return go;
    float sine = 0.0f, cosine = 1.0f;
    const bool turned = angle != 0.0;
    if (turned) {
        // On the 2D roads' 14.18 grid of the turn, so a quarter turn is exact as there.
        SinCos(float(angle), &sine, &cosine);
        sine = float(FloatToInt(sine * 262144.0f)) / 262144.0f;
        cosine = float(FloatToInt(cosine * 262144.0f)) / 262144.0f;
    }
    // As on the 2D roads, the destination pixel q from the centre shows the source pixel at
    // (turn and scale undone) q + (w / 2, h / 2), halves truncated, mirrored from the far side
    // when turned over. The quad is moved a little up and left on the screen, so that no edge
    // falls on a pixel centre: by half a pixel unturned at scale 1, where every pixel then
    // samples its texel's centre; by a 256th of a source pixel otherwise, the 2D roads' nudge
    // (along the screen's axes, not the turned ones: on a reversed axis a nudge turned with the
    // quad would lose the first texel). A turned quad moved by half a pixel would sample half a
    // texel on from the 2D roads, another texel at most pixels.
    const int w = g->width, h = g->height;
    const float sx = float(turn == 1 ? -scale : scale), sy = float(scale);
    const float cx = float(turn == 1 ? w - w / 2 : w / 2), cy = float(h / 2);
    const float d = float(scale == 1.0 && !turned ? 0.5 : std::fabs(scale) / 256.0);
    const float X = x - d, Y = y - d;
    const float biw = st.blendInvWidth, bih = st.blendInvHeight;
    const int result = EachPiece(f, g, [&](const Surface3DData& p, const ImageBody&, Corner* c) {
        for (int i = 0; i < 4; ++i) {
            const TexVertex& t = p.quad[i];
            const float px = (t.x - cx) * sx, py = (t.y - cy) * sy;
            const float qx = turned ? px * cosine - py * sine : px,
                        qy = turned ? px * sine + py * cosine : py;
            c[i] = Corner{X + qx, Y + qy, t.u, t.v, t.x * biw, t.y * bih};
        }
    });
    if (result != 0) return result;
    return End(f);
}
