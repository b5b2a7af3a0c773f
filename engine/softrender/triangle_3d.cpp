// The perspective triangle: rejection, planes of rhw, u and v times rhw, depth and vertex colour
// set up once per triangle, an edge walk into the span table (in bands of its 4096 rows), then
// spans with depth test, one division per pixel and texel addressing through the pixel stage.
// In front of it, the cut at the near and far planes into a fan of pieces.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "image/triangle_walk.h"
#include "softrender/pixel_primitives.h"
#include "softrender/triangle_pixel_pipeline.h"
#include "softrender/triangles_3d.h"

namespace softrender {
namespace {

// ---------------------------------------------------------------- records and state

constexpr int kSpanRows = 4096;
constexpr double kTexScale = 67108864.0;    // 2^26: rhw, u and v times rhw
constexpr double kDepthScale = 16777216.0;  // 2^24
constexpr double kColourScale = 16384.0;    // 2^14

struct SpanEntry {
    int32_t first, count;
};
// One table for every call: callers hold the library lock, so calls never overlap.
SpanEntry g_spans[kSpanRows];

// A quantity over the triangle in fixed point: step per pixel, step per row, value at (0, 0).
struct Plane {
    uint32_t dx, dy, origin;
};

// ---------------------------------------------------------------- helpers

constexpr int64_t kSubpixel = 256;  // a pixel in the fill rule's corner positions

// ceil(n / d) for d > 0.
int64_t CeilDiv(int64_t n, int64_t d) {
    return n >= 0 ? (n + d - 1) / d : -(-n / d);
}

// The triangle's edges with its corners at 256ths of a pixel, pixel centres on multiples of 256:
// row y's pixels are the columns whose centres lie in Span(256 y). False for collinear corners.
bool SubpixelRows(const TransformedVertex v[3], shapewalk::TriangleRows* out) {
    int64_t xs[3], ys[3];
    for (int i = 0; i < 3; i++) {
        xs[i] = std::llround(double(v[i].x) * kSubpixel) - kSubpixel / 2;
        ys[i] = std::llround(double(v[i].y) * kSubpixel) - kSubpixel / 2;
    }
    int t = 0, m = 1, b = 2;  // top, middle, bottom; equal rows keep the callers' order
    if (ys[m] < ys[t]) std::swap(m, t);
    if (ys[b] < ys[m]) std::swap(b, m);
    if (ys[m] < ys[t]) std::swap(m, t);
    const __int128 side =
        __int128(xs[m] - xs[t]) * (ys[b] - ys[t]) - __int128(ys[m] - ys[t]) * (xs[b] - xs[t]);
    if (side == 0) return false;
    const shapewalk::Edge longEdge{xs[t], ys[t], xs[b] - xs[t], ys[b] - ys[t]};
    const shapewalk::Edge upper{xs[t], ys[t], xs[m] - xs[t], ys[m] - ys[t]};
    const shapewalk::Edge lower{xs[m], ys[m], xs[b] - xs[m], ys[b] - ys[m]};
    // An edge without rows bounds no row; the long edge stands in for it.
    const shapewalk::Edge shortEdges[2] = {upper.dy > 0 ? upper : longEdge, lower.dy > 0 ? lower : longEdge};
    for (int k = 0; k < 2; k++) {
        out->left[k] = side < 0 ? shortEdges[k] : longEdge;
        out->right[k] = side < 0 ? longEdge : shortEdges[k];
    }
    out->top = ys[t], out->middle = ys[m], out->bottom = ys[b];
    return true;
}

// The indices of the three vertices ordered by key; equal keys keep their order.
void Order3(float k0, float k1, float k2, int order[3]) {
    const float key[3] = {k0, k1, k2};
    order[0] = 0, order[1] = 1, order[2] = 2;
    for (int i = 0; i < 2; i++)
        for (int j = i + 1; j < 3; j++)
            if (!(key[order[i]] <= key[order[j]])) std::swap(order[i], order[j]);
}

// The untextured triangles' 8 x 8 texture: plain white. The draw state weighs the triangle once,
// in its pipeline; a texture filled through it too would be tinted, blended or left black by the
// draw area a second time.
void FillWhiteTexture(MEMIMG* texture) {
    for (int y = 0; y < texture->height; y++)
        std::memset(texture->pixels + ptrdiff_t(y) * texture->pitch, 0xFF, size_t(texture->pitch));
}

// ---------------------------------------------------------------- near and far clipping

// The point of edge (inside n, outside o) on the plane, in homogeneous form (w in rhw).
TransformedVertex Intersect(const TransformedVertex& n, const TransformedVertex& o, bool far) {
    TransformedVertex out;
    float t;
    const TransformedVertex *from, *to, *colourFrom, *colourTo;
    if (far) {
        const float a = n.z / n.rhw, b = o.z / o.rhw;
        t = (1.0f - a) / (b - a);
        from = &n, to = &o;
    } else {
        t = (-1.0f / (n.z - o.z)) * o.z;
        from = &o, to = &n;
    }
    colourFrom = from, colourTo = to;
    out.x = from->x + t * (to->x - from->x);
    out.y = from->y + t * (to->y - from->y);
    out.rhw = from->rhw + t * (to->rhw - from->rhw);
    out.u = from->u + t * (to->u - from->u);
    out.v = from->v + t * (to->v - from->v);
    out.z = far ? out.rhw : 0.0f;
    // t lies in 0..1 for vertices in range; kept there so that no input overflows the mix.
    int k = FloatToInt(t * 255.0f);
    k = k < 0 ? 0 : k > 255 ? 255 : k;
    auto mix = [k](uint8_t s, uint8_t e) { return uint8_t((int(s) * 256 + (int(e) - int(s)) * k) >> 8); };
    out.b = mix(colourFrom->b, colourTo->b);
    out.g = mix(colourFrom->g, colourTo->g);
    out.r = mix(colourFrom->r, colourTo->r);
    out.a = mix(colourFrom->a, colourTo->a);
    return out;
}

// One pass of the polygon in[0..n) against a plane into out; returns the new count. in has room
// for the closing copy. At most six vertices come out, whatever the inside tests say.
int ClipPass(TransformedVertex* in, int n, TransformedVertex* out, bool far) {
    auto outside = [far](const TransformedVertex& v) { return far ? v.z > v.rhw : v.z < 0.0f; };
    in[n] = in[0];
    int m = 0;
    for (int j = 0; j < n && m < 6; j++) {
        const TransformedVertex &a = in[j], &b = in[j + 1];
        const bool aOut = outside(a), bOut = outside(b);
        if (!aOut) out[m++] = a;
        if (aOut != bOut && m < 6) out[m++] = aOut ? Intersect(b, a, far) : Intersect(a, b, far);
    }
    return m;
}

// Cuts the triangle at depth 0 and 1 and draws the pieces. False when the call goes on with the
// triangle unchanged (no vertex outside).
bool ClipAndDrawPieces(MEMIMG* dest, MEMIMG* zImage, const MEMIMG* src, const TransformedVertex v[3],
                       int transparent, const MEMIMG* blendGraph, int pieceZWrite, const Rect* clip) {
    int outsideCount = 0;
    for (int i = 0; i < 3; i++) outsideCount += (v[i].z < 0.0f) + (v[i].z > 1.0f);
    if (outsideCount == 0) return false;
    if (outsideCount >= 3) return true;  // dropped

    TransformedVertex poly[2][7];
    for (int i = 0; i < 3; i++) {
        TransformedVertex& h = poly[0][i];
        h = v[i];
        const float w = 1.0f / v[i].rhw;
        h.rhw = w;
        h.x *= w, h.y *= w, h.z *= w;
    }
    int n = ClipPass(poly[0], 3, poly[1], true);
    n = ClipPass(poly[1], n, poly[0], false);
    if (n < 3) return true;  // bad rhw can leave less than a triangle: nothing stale is drawn
    for (int i = 0; i < n; i++) {
        TransformedVertex& s = poly[0][i];
        const float rhw = 1.0f / s.rhw;
        s.rhw = rhw;
        s.x *= rhw, s.y *= rhw, s.z *= rhw;
        // Rounding must not put a piece outside again: vertices made on the planes are exactly on
        // them, the others inside.
        s.z = s.z < 0.0f ? 0.0f : s.z > 1.0f ? 1.0f : s.z;
    }
    DrawMemImgTriangle3D(dest, zImage, src, poly[0], transparent, blendGraph, pieceZWrite, 0, 1, 1, clip);
    for (int k = 3; k < n; k++) {
        const TransformedVertex piece[3] = {poly[0][k], poly[0][0], poly[0][k - 1]};
        DrawMemImgTriangle3D(dest, zImage, src, piece, transparent, blendGraph, pieceZWrite, 0, 1, 1, clip);
    }
    return true;
}

// ---------------------------------------------------------------- the guard band

// The rasteriser's edges are 14.18 fixed point: a vertex further than this from the origin
// (a piece of a floor cut just in front of the eye lands tens of thousands of pixels away)
// would wrap. Such a triangle is cut to the band first; depth, 1 / w, u and v times 1 / w and
// the colours are linear on the screen, so the pieces draw the pixels the whole would.
constexpr float kGuard = 8000.0f;

bool BeyondGuard(const TransformedVertex v[3]) {
    for (int i = 0; i < 3; i++)
        if (!(std::fabs(v[i].x) <= kGuard && std::fabs(v[i].y) <= kGuard)) return true;
    return false;
}

// A vertex as the rasteriser interpolates it: u and v weighed by 1 / w.
struct ScreenPoint {
    float x, y, z, rhw, ur, vr, b, g, r, a;
};

ScreenPoint ToPoint(const TransformedVertex& v) {
    return ScreenPoint{v.x,         v.y,        v.z,        v.rhw,      v.u * v.rhw,
                       v.v * v.rhw, float(v.b), float(v.g), float(v.r), float(v.a)};
}

TransformedVertex FromPoint(const ScreenPoint& p) {
    auto byte = [](float c) { return uint8_t(std::clamp(c + 0.5f, 0.0f, 255.0f)); };
    const float w = p.rhw != 0.0f ? 1.0f / p.rhw : 0.0f;
    return TransformedVertex{p.x,       p.y,       p.z,       p.rhw,    byte(p.b),
                             byte(p.g), byte(p.r), byte(p.a), p.ur * w, p.vr * w};
}

// One side of the band: what lies where side(p) >= 0 stays.
template <class Side>
int GuardPass(const ScreenPoint* in, int n, ScreenPoint* out, Side side) {
    int m = 0;
    for (int j = 0; j < n; j++) {
        const ScreenPoint& a = in[j];
        const ScreenPoint& b = in[(j + 1) % n];
        const float da = side(a), db = side(b);
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) {
            const float t = da / (da - db);
            auto mix = [t](float p, float q) { return p + t * (q - p); };
            out[m++] =
                ScreenPoint{mix(a.x, b.x),   mix(a.y, b.y), mix(a.z, b.z), mix(a.rhw, b.rhw), mix(a.ur, b.ur),
                            mix(a.vr, b.vr), mix(a.b, b.b), mix(a.g, b.g), mix(a.r, b.r),     mix(a.a, b.a)};
        }
    }
    return m;
}

// ---------------------------------------------------------------- the rasteriser

// Draws a band of span-table rows starting at row y0.
void DrawBand(const SoftPixelPipeline& pipe, MEMIMG* dest, MEMIMG* zImage, const Plane* planes, int y0,
              int rows, int zWrite) {
    const Plane &Q = planes[0], &U = planes[1], &V = planes[2], &Z = planes[3];
    const Plane &R = planes[4], &G = planes[5], &B = planes[6], &A = planes[7];
    auto atRow = [](const Plane& p, int y) {
        return p.origin + p.dy * uint32_t(y) + uint32_t(int32_t(p.dy) / 2);
    };
    auto atPixel = [](const Plane& p, uint32_t row, int x) {
        return row + p.dx * uint32_t(x) + uint32_t(int32_t(p.dx) / 2);
    };
    for (int i = 0; i < rows; i++) {
        const SpanEntry e = g_spans[i];
        if (e.count <= 0) continue;
        const int y = y0 + i;
        PerspectiveSpan s;
        s.q = atPixel(Q, atRow(Q, y), e.first);
        if (s.q == 0) continue;
        s.u = atPixel(U, atRow(U, y), e.first);
        s.v = atPixel(V, atRow(V, y), e.first);
        s.depth = atPixel(Z, atRow(Z, y), e.first);
        s.r = atPixel(R, atRow(R, y), e.first);
        s.g = atPixel(G, atRow(G, y), e.first);
        s.b = atPixel(B, atRow(B, y), e.first);
        s.a = atPixel(A, atRow(A, y), e.first);
        s.dq = Q.dx, s.du = U.dx, s.dv = V.dx, s.ddepth = Z.dx;
        s.dr = R.dx, s.dg = G.dx, s.db = B.dx, s.da = A.dx;
        s.dst = dest->pixels + ptrdiff_t(y) * dest->pitch + ptrdiff_t(e.first) * pipe.dstBytes;
        s.z = zImage ? reinterpret_cast<uint16_t*>(zImage->pixels + ptrdiff_t(y) * zImage->pitch) + e.first
                     : nullptr;
        s.count = e.count;
        pipe.perspective(pipe.ctx, s, zWrite);
    }
}

void Rasterise(MEMIMG* dest, MEMIMG* zImage, const MEMIMG* src, const TransformedVertex v[3], int transparent,
               const MEMIMG* blendGraph, int zWrite, int vertexColour, const Rect& area) {
    if (src->pixelType != dest->pixelType || dest->paletteFlag == 1) return;
    SoftPixelPipeline pipe;
    const bool ready = vertexColour ? PrepareVertexColourPipeline(dest, src, transparent, blendGraph, &pipe)
                                    : PrepareSoftPixelPipeline(dest, src, 0, transparent, blendGraph, &pipe);
    if (!ready || !pipe.perspective) return;

    Rect clip = area;
    clip.left = std::max(clip.left, 0), clip.top = std::max(clip.top, 0);
    clip.right = std::min(clip.right, dest->width), clip.bottom = std::min(clip.bottom, dest->height);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;

    int byX[3], byY[3], byZ[3];
    Order3(v[0].x, v[1].x, v[2].x, byX);
    Order3(v[0].y, v[1].y, v[2].y, byY);
    Order3(v[0].z, v[1].z, v[2].z, byZ);
    const TransformedVertex &A0 = v[byX[0]], &A1 = v[byX[1]], &A2 = v[byX[2]];
    const TransformedVertex &T = v[byY[0]], &Bt = v[byY[2]];
    if (A2.x < float(clip.left) || A0.x >= float(clip.right) || Bt.y < float(clip.top) ||
        T.y >= float(clip.bottom) || v[byZ[2]].z < 0.0f || v[byZ[0]].z >= 1.0f || Bt.y - T.y < 1.1f ||
        A2.x - A0.x < 1.1f)
        return;

    // Planes of the interpolated quantities.
    const double d1x = double(A2.x) - A0.x, d2x = double(A1.x) - A0.x;
    const float d1y = float(double(A2.y) - A0.y), d2y = float(double(A1.y) - A0.y);
    const double D = d2x * d1y - double(d2y) * d1x;
    if (D == 0) return;
    const double I = 1.0 / D;
    auto plane = [&](double f0, double f1, double f2, double scale) {
        const float base = float(f0);
        const float e1 = float(f1 - base), e2 = float(f2 - base);
        const float fx = float((double(e1) * d1y - double(e2) * d2y) * I);
        const float fy = float((double(e2) * d2x - double(e1) * d1x) * I);
        const float origin = float(double(base) - double(A0.x) * fx - double(A0.y) * fy);
        return Plane{uint32_t(DoubleToInt(fx * scale)), uint32_t(DoubleToInt(fy * scale)),
                     uint32_t(DoubleToInt(origin * scale))};
    };
    auto texture = [](const TransformedVertex& p, float c) { return double(c) * p.rhw; };
    const Plane planes[8] = {
        plane(A0.rhw, A1.rhw, A2.rhw, kTexScale),
        plane(texture(A0, A0.u), texture(A1, A1.u), texture(A2, A2.u), kTexScale),
        plane(texture(A0, A0.v), texture(A1, A1.v), texture(A2, A2.v), kTexScale),
        plane(A0.z, A1.z, A2.z, kDepthScale),
        plane(A0.r, A1.r, A2.r, kColourScale),
        plane(A0.g, A1.g, A2.g, kColourScale),
        plane(A0.b, A1.b, A2.b, kColourScale),
        plane(A0.a, A1.a, A2.a, kColourScale),
    };

    // The rows and columns the fill rule gives the triangle, its corners taken to a 256th of a
    // pixel as the device takes them: a pixel belongs to it when its centre lies inside, or on a
    // left or top edge, so triangles that share an edge share no pixel and leave none out.
    shapewalk::TriangleRows edges;
    if (!SubpixelRows(v, &edges)) return;
    const int64_t y0 = std::max<int64_t>(CeilDiv(edges.top, kSubpixel), clip.top);
    const int64_t yEnd = std::min<int64_t>(CeilDiv(edges.bottom, kSubpixel), clip.bottom);
    if (y0 >= yEnd) return;

    // The walk fills the span table; a triangle taller than the table is drawn in bands.
    int32_t bandTop = int32_t(y0);
    int rows = 0;
    for (int64_t y = y0; y < yEnd; y++) {
        int64_t first = 0, end = 0;
        edges.Span(y * kSubpixel, &first, &end);
        first = std::max<int64_t>(CeilDiv(first, kSubpixel), clip.left);
        end = std::min<int64_t>(CeilDiv(end, kSubpixel), clip.right);
        g_spans[rows++] = SpanEntry{int32_t(first), int32_t(std::max<int64_t>(end - first, 0))};
        if (rows == kSpanRows) {
            DrawBand(pipe, dest, zImage, planes, bandTop, rows, zWrite);
            bandTop = int32_t(y + 1), rows = 0;
        }
    }
    DrawBand(pipe, dest, zImage, planes, bandTop, rows, zWrite);
}

}  // namespace

void DrawMemImgTriangle3D(MEMIMG* dest, MEMIMG* zImage, const MEMIMG* src,
                          const TransformedVertex vertices[3], int transparent, const MEMIMG* blendGraph,
                          int zWrite, int pieceZWrite, int vertexColour, int clipZ, const Rect* clip) {
    if (!dest || !vertices || !dest->pixels) return;
    if (clipZ == 1 &&
        ClipAndDrawPieces(dest, zImage, src, vertices, transparent, blendGraph, pieceZWrite, clip))
        return;
    if (BeyondGuard(vertices)) {
        // Non-numbers are no triangle; the rest is cut to the band and drawn as a fan.
        for (int i = 0; i < 3; i++)
            if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y)) return;
        ScreenPoint a[8], b[8];
        for (int i = 0; i < 3; i++) a[i] = ToPoint(vertices[i]);
        int n = GuardPass(a, 3, b, [](const ScreenPoint& p) { return p.x + kGuard; });
        n = GuardPass(b, n, a, [](const ScreenPoint& p) { return kGuard - p.x; });
        n = GuardPass(a, n, b, [](const ScreenPoint& p) { return p.y + kGuard; });
        n = GuardPass(b, n, a, [](const ScreenPoint& p) { return kGuard - p.y; });
        for (int k = 2; k < n; k++) {
            TransformedVertex piece[3] = {FromPoint(a[0]), FromPoint(a[k - 1]), FromPoint(a[k])};
            for (TransformedVertex& v : piece)
                v.x = std::clamp(v.x, -kGuard, kGuard), v.y = std::clamp(v.y, -kGuard, kGuard);
            DrawMemImgTriangle3D(dest, zImage, src, piece, transparent, blendGraph, zWrite, pieceZWrite,
                                 vertexColour, 0, clip);
        }
        return;
    }
    const Rect& area = clip ? *clip : GetDrawSettings().drawArea;
    if (zImage && (zImage->width != dest->width || zImage->height != dest->height || !zImage->pixels)) return;
    if (src) {
        Rasterise(dest, zImage, src, vertices, transparent, blendGraph, zWrite, vertexColour, area);
        return;
    }
    // The untextured triangle draws its own 8 x 8 texture, whose pixels live in this call.
    alignas(16) uint8_t pixels[8 * 32] = {};
    MEMIMG texture;
    std::memset(&texture, 0, sizeof texture);
    texture.pixels = pixels;
    if (InitMemImg(&texture, 8, 8, -1, 0, dest->pixelType, 0, 0, 0) != 0) return;
    if (texture.pitch * 8 <= int(sizeof pixels)) {
        FillWhiteTexture(&texture);
        Rasterise(dest, zImage, &texture, vertices, transparent, blendGraph, zWrite, vertexColour, area);
    }
    FreeMemImg(&texture);
}

}  // namespace softrender
