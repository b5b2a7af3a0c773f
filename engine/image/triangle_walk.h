// The edges of a triangle as the software renderer walks them, shared with the 3D device so that
// both cover the same pixels. Corners in whole pixels go to 14.18 fixed point moved half a pixel
// right and down; each edge is one or two straight segments stepped row by row from the top
// corner, and a row's span runs between its edges' columns truncated toward zero, so corners
// left of or above the origin land a pixel further right or down. Sums wrap in 32 bits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/text_routines.h"

namespace shapewalk {

constexpr int32_t kFixedOne = 262144;   // one pixel in 14.18
constexpr int32_t kFixedHalf = 131072;  // half a pixel
// The corners the format holds: -8192..8191, spread below 8192; beyond them the sums wrap.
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

// One straight piece of an edge: where it starts, how many rows it lasts, its x step per row.
struct EdgeSegment {
    uint32_t x;
    int32_t rows;
    uint32_t slope;
};
struct TriangleEdge {
    EdgeSegment seg[2];
    int last;  // index of the last segment
};

inline EdgeSegment MakeEdgeSegment(uint32_t xs, uint32_t ys, uint32_t xe, uint32_t ye) {
    EdgeSegment s{xs, Trunc18(uint32_t(FixedDiff(ye, ys))), 0};
    if (s.rows > 0) s.slope = uint32_t(FixedDiff(xe, xs) / s.rows);
    return s;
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
    out->x0 = Trunc18(X[L]), out->y0 = Trunc18(Y[L]), out->u0 = U[L], out->v0 = V[L];
    return true;
}

// The left and right edges of the triangle whose corners are X, Y (14.18), and the row the walk
// starts on; false when an edge has a segment without rows (nothing to draw). Both edges last
// the same rows: the top corner's row is drawn, the bottom corner's is not.
inline bool TriangleEdges(const uint32_t X[3], const uint32_t Y[3], TriangleEdge* left, TriangleEdge* right,
                          int32_t* topRow) {
    int byY[3];
    ExchangeSort(Y, byY);
    const int T = byY[0], Mid = byY[1], B = byY[2];
    *left = TriangleEdge{}, *right = TriangleEdge{};
    if (Y[T] == Y[Mid]) {
        if (Y[Mid] == Y[B]) return false;
        const int rs = int32_t(X[Mid]) >= int32_t(X[T]) ? Mid : T, ls = rs == Mid ? T : Mid;
        left->seg[0] = MakeEdgeSegment(X[ls], Y[ls], X[B], Y[B]);
        right->seg[0] = MakeEdgeSegment(X[rs], Y[rs], X[B], Y[B]);
    } else if (Y[Mid] == Y[B]) {
        const int le = int32_t(X[Mid]) <= int32_t(X[B]) ? Mid : B, re = le == Mid ? B : Mid;
        left->seg[0] = MakeEdgeSegment(X[T], Y[T], X[le], Y[le]);
        right->seg[0] = MakeEdgeSegment(X[T], Y[T], X[re], Y[re]);
    } else {
        const double h1 = FixedDiff(Y[Mid], Y[T]) / 262144.0, h2 = FixedDiff(Y[B], Y[T]) / 262144.0;
        const double s1 = FixedDiff(X[Mid], X[T]) / h1, s2 = FixedDiff(X[B], X[T]) / h2;
        if (s2 > s1) {
            left->seg[0] = MakeEdgeSegment(X[T], Y[T], X[Mid], Y[Mid]);
            left->seg[1] = MakeEdgeSegment(X[Mid], Y[Mid], X[B], Y[B]);
            left->last = 1;
            right->seg[0] = MakeEdgeSegment(X[T], Y[T], X[B], Y[B]);
        } else {
            left->seg[0] = MakeEdgeSegment(X[T], Y[T], X[B], Y[B]);
            right->seg[0] = MakeEdgeSegment(X[T], Y[T], X[Mid], Y[Mid]);
            right->seg[1] = MakeEdgeSegment(X[Mid] + 1, Y[Mid], X[B], Y[B]);
            right->last = 1;
        }
    }
    for (const TriangleEdge* e : {left, right})
        for (int i = 0; i <= e->last; i++)
            if (e->seg[i].rows <= 0) return false;
    *topRow = Trunc18(Y[T]);
    return true;
}

}  // namespace shapewalk
