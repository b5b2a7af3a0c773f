// A line's ends cut to an area, shared by the software renderer and the 3D device so that both
// step a cut line from the same ends and cover the same pixels.
#pragma once

#include <algorithm>
#include <climits>

namespace shapewalk {

// A double truncated toward zero, saturated into int (lines far outside the area stay finite).
inline int TruncD(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

// Moves the line's start into the area [left, right) x [top, bottom) and its end to at most one
// pixel beyond it, each moved coordinate worked out on the line in double and truncated toward
// zero; the line is then stepped from the start, its end left out. False when the line misses
// the area's bounds.
inline bool ClipLineEnds(int& x1, int& y1, int& x2, int& y2, int L, int T, int R, int B) {
    if (std::max(y1, y2) < T || std::min(y1, y2) > B - 1 || std::max(x1, x2) < L || std::min(x1, x2) > R - 1)
        return false;
    const double dx = double(x2) - double(x1), dy = double(y2) - double(y1);
    const double kx = y1 == y2 ? 0.0 : dx / dy, ky = x1 == x2 ? 0.0 : dy / dx;
    const double bx = x1 - kx * y1, by = y1 - ky * x1;
    // The start into the area's columns, the end to one column beyond it; then the rows.
    if (x1 < L) {
        x1 = L;
        y1 = TruncD(ky * L + by);
    } else if (x1 >= R) {
        x1 = R - 1;
        y1 = TruncD(ky * (R - 1) + by);
    }
    if (x2 < L) {
        x2 = L - 1;
        y2 = TruncD(ky * (L - 1) + by);
    } else if (x2 >= R) {
        x2 = R;
        y2 = TruncD(ky * R + by);
    }
    if (y1 < T) {
        y1 = T;
        x1 = TruncD(kx * T + bx);
    } else if (y1 >= B) {
        y1 = B - 1;
        x1 = TruncD(kx * (B - 1) + bx);
    }
    if (y2 < T) {
        y2 = T - 1;
        x2 = TruncD(kx * (T - 1) + bx);
    } else if (y2 >= B) {
        y2 = B;
        x2 = TruncD(kx * B + bx);
    }
    x1 = std::clamp(x1, L, R - 1);
    y1 = std::clamp(y1, T, B - 1);
    x2 = std::clamp(x2, L - 1, R);
    y2 = std::clamp(y2, T - 1, B);
    return true;
}

}  // namespace shapewalk
