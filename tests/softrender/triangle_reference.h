// A reference of the perspective triangle for the tests: where a plain draw (blend mode 0, no
// tint, a 32-bit source without key or alpha, no Z image) puts which texel, computed row by row
// and pixel by pixel in closed form rather than by stepping: the pixels whose centres lie inside
// the triangle or on a left or top edge, its corners taken to 256ths of a pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "QvLib.h"
#include "base/text_routines.h"

namespace trianglesref {

struct Vertex {
    float x, y, z, rhw, u, v;
};

// The three indices ordered by key; equal keys keep their order.
inline void Order(const float* k, int o[3]) {
    o[0] = 0, o[1] = 1, o[2] = 2;
    for (int i = 0; i < 2; i++)
        for (int j = i + 1; j < 3; j++)
            if (!(k[o[i]] <= k[o[j]])) std::swap(o[i], o[j]);
}

// Draws the triangle into out (w x h pixels, row-major) from src (sw x sh texels).
inline void DrawPerspective(const Vertex in[3], Rect clip, const std::vector<uint32_t>& src, int sw, int sh,
                            std::vector<uint32_t>& out, int w) {
    const float xs[3] = {in[0].x, in[1].x, in[2].x}, ys[3] = {in[0].y, in[1].y, in[2].y};
    const float zs[3] = {in[0].z, in[1].z, in[2].z};
    int bx[3], by[3], bz[3];
    Order(xs, bx), Order(ys, by), Order(zs, bz);
    const Vertex &A0 = in[bx[0]], &A1 = in[bx[1]], &A2 = in[bx[2]];
    const Vertex &T = in[by[0]], &B = in[by[2]];
    if (A2.x < float(clip.left) || A0.x >= float(clip.right) || B.y < float(clip.top) ||
        T.y >= float(clip.bottom) || in[bz[2]].z < 0 || in[bz[0]].z >= 1 || B.y - T.y < 1.1f ||
        A2.x - A0.x < 1.1f)
        return;
    const double d1x = double(A2.x) - A0.x, d2x = double(A1.x) - A0.x;
    const float d1y = float(double(A2.y) - A0.y), d2y = float(double(A1.y) - A0.y);
    const double D = d2x * d1y - d2y * d1x;
    if (D == 0) return;
    const double I = 1 / D;
    struct Plane {
        int32_t fx, fy, f0;
    };
    auto plane = [&](double a, double b, double c, double scale) {
        const float base = float(a), e1 = float(b - base), e2 = float(c - base);
        const float fx = float((e1 * double(d1y) - e2 * double(d2y)) * I);
        const float fy = float((e2 * d2x - e1 * d1x) * I);
        const float f0 = float(base - A0.x * double(fx) - A0.y * double(fy));
        return Plane{DoubleToInt(fx * scale), DoubleToInt(fy * scale), DoubleToInt(f0 * scale)};
    };
    const double s26 = 67108864.0;
    const Plane Q = plane(A0.rhw, A1.rhw, A2.rhw, s26);
    const Plane U = plane(double(A0.u) * A0.rhw, double(A1.u) * A1.rhw, double(A2.u) * A2.rhw, s26);
    const Plane V = plane(double(A0.v) * A0.rhw, double(A1.v) * A1.rhw, double(A2.v) * A2.rhw, s26);

    // Coverage: corners at 256ths of a pixel, a pixel's centre inside or on a left or top edge.
    int64_t cx[3], cy[3];
    for (int i = 0; i < 3; i++)
        cx[i] = std::llround(double(in[i].x) * 256), cy[i] = std::llround(double(in[i].y) * 256);
    auto cross = [&](int i, int j, int64_t px, int64_t py) {
        return (cx[j] - cx[i]) * (py - cy[i]) - (cy[j] - cy[i]) * (px - cx[i]);
    };
    int a = 0, b = 1, c = 2;
    const int64_t area = cross(0, 1, cx[2], cy[2]);
    if (area == 0) return;
    if (area < 0) std::swap(b, c);  // clockwise on the screen: the inside lies right of each edge
    const int edges[3][2] = {{a, b}, {b, c}, {c, a}};
    auto covers = [&](int64_t x, int64_t y) {
        const int64_t px = x * 256 + 128, py = y * 256 + 128;
        for (const auto& e : edges) {
            const int64_t side = cross(e[0], e[1], px, py);
            const int64_t dx = cx[e[1]] - cx[e[0]], dy = cy[e[1]] - cy[e[0]];
            if (side < 0 || (side == 0 && !((dy == 0 && dx > 0) || dy < 0))) return false;
        }
        return true;
    };
    for (int y = std::max(clip.top, 0); y < clip.bottom; y++) {
        int64_t first = clip.right, last = int64_t(clip.left) - 1;
        for (int64_t x = clip.left; x < clip.right; x++)
            if (covers(x, y)) first = std::min(first, x), last = x;
        auto at = [y](const Plane& p, int64_t x) {
            const uint32_t row = uint32_t(p.f0) + uint32_t(p.fy) * uint32_t(y) + uint32_t(p.fy / 2);
            return row + uint32_t(p.fx) * uint32_t(x) + uint32_t(p.fx / 2);
        };
        if (first <= last && at(Q, first) == 0) continue;
        for (int64_t x = first; x <= last; x++) {
            const int32_t q = int32_t(at(Q, x));
            if (q <= 0) continue;
            const int32_t W = (1 << 29) / q;
            const uint32_t tx = (uint32_t(int32_t(at(U, x)) >> 10) * uint32_t(W) * uint32_t(sw)) >> 19;
            const uint32_t ty = (uint32_t(int32_t(at(V, x)) >> 10) * uint32_t(W) * uint32_t(sh)) >> 19;
            if (tx <= uint32_t(sw - 1) && ty <= uint32_t(sh - 1))
                out[size_t(y) * size_t(w) + size_t(x)] = src[size_t(ty) * size_t(sw) + tx];
        }
    }
}

}  // namespace trianglesref
