// A reference of the perspective triangle for the tests: where a plain draw (blend mode 0, no
// tint, a 32-bit source without key or alpha, no Z image) puts which texel, computed row by row
// and pixel by pixel from the fixed-point rules in closed form rather than by stepping.
#pragma once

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
    const Vertex &T = in[by[0]], &M = in[by[1]], &B = in[by[2]];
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

    // Edges: start (xs, ys), slope s; a changing edge goes on from (xs2, M.y) with slope s2.
    auto slope = [](float x0, float y0, float x1, float y1) {
        return float((double(x1) - x0) / (double(y1) - y0));
    };
    float lxs, lys, ls, rxs, rs;
    bool leftChanges = false, rightChanges = false;
    float xs2 = 0, s2 = 0;
    if (FloatToInt(T.y) == FloatToInt(M.y)) {
        const Vertex &a = T.x <= M.x ? T : M, &b = T.x <= M.x ? M : T;
        lxs = a.x, lys = a.y, ls = slope(a.x, a.y, B.x, B.y), rxs = b.x, rs = slope(b.x, b.y, B.x, B.y);
    } else if (FloatToInt(M.y) == FloatToInt(B.y)) {
        const Vertex &a = M.x <= B.x ? M : B, &b = M.x <= B.x ? B : M;
        lxs = T.x, lys = T.y, ls = slope(T.x, T.y, a.x, a.y), rxs = T.x, rs = slope(T.x, T.y, b.x, b.y);
    } else {
        const float sTM = slope(T.x, T.y, M.x, M.y), sTB = slope(T.x, T.y, B.x, B.y);
        lxs = rxs = T.x, lys = T.y;
        if (sTB > sTM) {
            ls = sTM, rs = sTB, leftChanges = true, xs2 = M.x, s2 = slope(M.x, M.y, B.x, B.y);
        } else {
            ls = sTB, rs = sTM, rightChanges = true;
            xs2 = float(M.x + 1.0 / 262144.0);
            s2 = slope(xs2, M.y, B.x, B.y);
        }
    }
    const int64_t change = FloatToInt(float(M.y * 262144.0));
    int y0 = (FloatToInt(float(T.y * 262144.0)) + 131072) / 262144;
    if (y0 < clip.top) y0 = clip.top;
    int64_t yEnd = FloatToInt(float(B.y * 262144.0));
    if (yEnd > int64_t(clip.bottom) * 262144) yEnd = int64_t(clip.bottom) * 262144;
    const double dy = double(y0) + 0.5 - lys;
    const uint32_t XL0 = uint32_t(DoubleToInt((dy * ls + lxs) * 262144.0));
    const uint32_t XR0 = uint32_t(DoubleToInt((double(float(dy)) * rs + rxs) * 262144.0));
    const uint32_t stepL = uint32_t(DoubleToInt(ls * 262144.0)), stepR = uint32_t(DoubleToInt(rs * 262144.0));
    const uint32_t step2 = uint32_t(DoubleToInt(s2 * 262144.0));
    int switchRow = -1;  // the first row whose centre is at or below the change point
    uint32_t X2 = 0;
    for (int k = 0;; k++) {
        const int64_t Y = int64_t(y0 + k) * 262144 + 131072;
        if (Y >= yEnd) break;
        const int y = y0 + k;
        if ((leftChanges || rightChanges) && switchRow < 0 && change <= Y) {
            switchRow = k;
            X2 = uint32_t(DoubleToInt(((double(Y) / 262144.0 - M.y) * s2 + xs2) * 262144.0));
        }
        const bool lower = switchRow >= 0;
        const uint32_t XL =
            leftChanges && lower ? X2 + uint32_t(k - switchRow) * step2 : XL0 + uint32_t(k) * stepL;
        const uint32_t XR =
            rightChanges && lower ? X2 + uint32_t(k - switchRow) * step2 : XR0 + uint32_t(k) * stepR;
        int64_t first = (int64_t(int32_t(XL)) + 131072) / 262144,
                last = (int64_t(int32_t(XR)) - 131072) / 262144;
        if (first < clip.left) first = clip.left;
        if (last >= clip.right) last = clip.right - 1;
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
