// The tiles of a turned lattice that can reach an area, shared by the software renderer's and
// the 3D device's tiled fills so that both lay the same tiles and refuse the same fills.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tilelattice {

// Lattices that could show more tiles than this a pixel of the area (and its edge) are refused:
// tiles far below a pixel could number in the billions over a small area.
constexpr int64_t kMaxTilesPerPixel = 4;

// Columns [c0, c1) and rows [r0, r1) of the lattice; empty when an end is not past its start.
struct Reach {
    int64_t c0, c1, r0, r1;

    int64_t Tiles() const { return std::max<int64_t>(0, c1 - c0) * std::max<int64_t>(0, r1 - r0); }
    // Whether the tiles stay within the limit over the area (widened as the reach is).
    bool Affordable(int left, int top, int right, int bottom) const {
        return Tiles() <= kMaxTilesPerPixel * int64_t(right - left + 4) * (bottom - top + 4);
    }
};

// An n x n lattice from (startX, startY), a column step (ax, ay) and a row step (bx, by): the
// area's corners, widened by two pixels for the rounding of tile edges, taken back into lattice
// steps give the rows and columns that can show. A flat lattice keeps them all.
inline Reach ReachingTiles(int left, int top, int right, int bottom, double startX, double startY, double ax,
                           double ay, double bx, double by, int64_t n) {
    Reach s{0, n, 0, n};
    if (right <= left || bottom <= top) {
        s.c1 = s.r1 = 0;
        return s;
    }
    const double det = ax * by - ay * bx;
    if (std::fabs(det) <= 1e-12) return s;
    double uMin = HUGE_VAL, uMax = -HUGE_VAL, vMin = HUGE_VAL, vMax = -HUGE_VAL;
    for (int corner = 0; corner < 4; ++corner) {
        const double px = (corner & 1 ? double(right) + 2 : double(left) - 2) - startX;
        const double py = (corner & 2 ? double(bottom) + 2 : double(top) - 2) - startY;
        const double u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
        uMin = std::min(uMin, u), uMax = std::max(uMax, u);
        vMin = std::min(vMin, v), vMax = std::max(vMax, v);
    }
    auto cut = [n](double v) { return int64_t(std::clamp(v, -1.0, double(n) + 1)); };
    s.c0 = std::max<int64_t>(0, cut(std::floor(uMin)) - 1);
    s.c1 = std::min<int64_t>(n, cut(std::ceil(uMax)) + 1);
    s.r0 = std::max<int64_t>(0, cut(std::floor(vMin)) - 1);
    s.r1 = std::min<int64_t>(n, cut(std::ceil(vMax)) + 1);
    return s;
}

}  // namespace tilelattice
