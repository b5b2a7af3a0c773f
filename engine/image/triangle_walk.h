// The pixels and texels of a triangle with corners in whole pixels, shared by the software
// renderer and the 3D device so that both cover the same pixels. A corner sits on its pixel's
// centre, and a pixel belongs to the triangle when its centre lies inside, or on a left or top
// edge (on a right or bottom edge it belongs to the neighbour): two triangles that share an edge
// share no pixel and leave none out between them. Edges are worked exactly in whole numbers;
// texel positions in 14.18 fixed point, whose sums wrap in 32 bits.
#pragma once

#include <cstdint>
#include <utility>

#include "base/text_routines.h"

namespace shapewalk {

constexpr int32_t kFixedOne = 262144;   // one pixel in 14.18
constexpr int32_t kFixedHalf = 131072;  // half a pixel
// The corners the fixed point holds: -8192..8191, spread below 8192; beyond them texel sums wrap.
constexpr int32_t kFixedLeast = -8192, kFixedMost = 8191, kFixedSpread = 8192;

// 14.18 to whole pixels, truncating toward zero.
inline int32_t Trunc18(uint32_t v) {
    return int32_t(v) / kFixedOne;
}
inline int32_t FixedDiff(uint32_t a, uint32_t b) {
    return int32_t(a - b);
}
// A corner coordinate in 14.18: the middle of its pixel.
inline uint32_t FixedCorner(int32_t v) {
    return uint32_t(v) * kFixedOne + kFixedHalf;
}

// The three indices ordered by key with an exchange sort; equal keys keep their order.
inline void ExchangeSort(const uint32_t* key, int order[3]) {
    order[0] = 0, order[1] = 1, order[2] = 2;
    for (int i = 0; i < 2; i++)
        for (int j = i + 1; j < 3; j++)
            if (int32_t(key[order[i]]) > int32_t(key[order[j]])) std::swap(order[i], order[j]);
}

// How a textured triangle's texel position (U, V, 14.18) follows the pixel: at column x of row y
// U = (x - x0) ux + (y - y0) uy + u0 and V = (x - x0) vx + (y - y0) vy + v0, modulo 2^32, from the
// leftmost corner (x0, y0, u0, v0).
struct TriangleTexture {
    uint32_t ux, uy, vx, vy, u0, v0;
    int32_t x0, y0;
    uint32_t U(int32_t x, int32_t y) const {
        return (uint32_t(x) - uint32_t(x0)) * ux + (uint32_t(y) - uint32_t(y0)) * uy + u0;
    }
    uint32_t V(int32_t x, int32_t y) const {
        return (uint32_t(x) - uint32_t(x0)) * vx + (uint32_t(y) - uint32_t(y0)) * vy + v0;
    }
};

// Each pixel takes the texel a 256th of a pixel inside from its top-left corner, along both
// screen axes: where an axis runs reversed (a quad turned by a half or quarter turn), the corner
// itself lies on a texel's far edge and would take the next texel, losing the first.
inline void NudgeTowardPixelInside(TriangleTexture* t) {
    t->u0 += uint32_t((int64_t(int32_t(t->ux)) + int32_t(t->uy)) / 256);
    t->v0 += uint32_t((int64_t(int32_t(t->vx)) + int32_t(t->vy)) / 256);
}

// The texture gradients of the triangle with corners X, Y and texel positions U, V (all 14.18),
// worked out from whole-pixel deltas relative to the leftmost corner; false for collinear or
// repeated corners (nothing to draw).
inline bool TriangleGradients(const uint32_t X[3], const uint32_t Y[3], const uint32_t U[3],
                              const uint32_t V[3], TriangleTexture* out) {
    int byX[3];
    ExchangeSort(X, byX);
    const int L = byX[0], M = byX[1], R = byX[2];
    auto whole = [](uint32_t a, uint32_t b) { return Trunc18(a - b); };
    const int32_t dx1 = whole(X[M], X[L]), dy1 = whole(Y[M], Y[L]), du1 = whole(U[M], U[L]),
                  dv1 = whole(V[M], V[L]);
    const int32_t dx2 = whole(X[R], X[L]), dy2 = whole(Y[R], Y[L]), du2 = whole(U[R], U[L]),
                  dv2 = whole(V[R], V[L]);
    const int64_t det = int64_t(dy1) * dx2 - int64_t(dy2) * dx1;
    if (det == 0) return false;
    const double d = double(det);
    out->ux = uint32_t(DoubleToInt((double(dy1) * du2 - double(dy2) * du1) * 262144.0 / d));
    out->uy = uint32_t(DoubleToInt((double(du1) * dx2 - double(dx1) * du2) * 262144.0 / d));
    out->vx = uint32_t(DoubleToInt((double(dy1) * dv2 - double(dv1) * dy2) * 262144.0 / d));
    out->vy = uint32_t(DoubleToInt((double(dv1) * dx2 - double(dv2) * dx1) * 262144.0 / d));
    // The corner's own pixel: the centre moved back, whatever the sign.
    out->x0 = int32_t(X[L]) >> 18, out->y0 = int32_t(Y[L]) >> 18, out->u0 = U[L], out->v0 = V[L];
    return true;
}

// ---------------------------------------------------------------- coverage

// A straight edge from (x0, y0) down to a corner dy > 0 rows lower and dx columns across.
struct Edge {
    int64_t x0, y0, dx, dy;
    // The first column whose centre lies on or right of the edge on row y: ceil of its x there.
    int64_t FirstColumn(int64_t y) const {
        const __int128 n = __int128(y - y0) * dx;
        __int128 q = n / dy;
        if (q * dy < n) q++;  // division truncates toward zero: up for a positive remainder
        return x0 + int64_t(q);
    }
};

// The rows [top, bottom) of a triangle and, above and below its middle corner's row, the edges
// that bound each row's pixels: a row's pixels run from the left edge's first column to the right
// edge's, that one left out.
struct TriangleRows {
    int64_t top, middle, bottom;
    Edge left[2], right[2];  // [0] over the rows above the middle corner, [1] over the rest
    // Row y's columns [first, end); empty when end <= first.
    void Span(int64_t y, int64_t* first, int64_t* end) const {
        const int k = y < middle ? 0 : 1;
        *first = left[k].FirstColumn(y);
        *end = right[k].FirstColumn(y);
    }
};

// The rows and edges of the triangle with corners (xs, ys) in whole pixels; false for collinear
// or repeated corners (nothing to draw).
inline bool TriangleRowsOf(const int32_t xs[3], const int32_t ys[3], TriangleRows* out) {
    uint32_t key[3];
    for (int i = 0; i < 3; i++) key[i] = uint32_t(ys[i]);
    int byY[3];
    ExchangeSort(key, byY);
    const int64_t xt = xs[byY[0]], yt = ys[byY[0]], xm = xs[byY[1]], ym = ys[byY[1]];
    const int64_t xb = xs[byY[2]], yb = ys[byY[2]];
    // Which side of the long edge (top to bottom) the middle corner lies on.
    const __int128 side = __int128(xm - xt) * (yb - yt) - __int128(ym - yt) * (xb - xt);
    if (side == 0) return false;
    const Edge longEdge{xt, yt, xb - xt, yb - yt};
    const Edge upper{xt, yt, xm - xt, ym - yt}, lower{xm, ym, xb - xm, yb - ym};
    // An edge without rows bounds no row; it stands in with the long edge's rows.
    const Edge shortEdges[2] = {upper.dy > 0 ? upper : longEdge, lower.dy > 0 ? lower : longEdge};
    for (int k = 0; k < 2; k++) {
        out->left[k] = side < 0 ? shortEdges[k] : longEdge;
        out->right[k] = side < 0 ? longEdge : shortEdges[k];
    }
    out->top = yt, out->middle = ym, out->bottom = yb;
    return true;
}

}  // namespace shapewalk
