// The lattice of a tiled fill and the tiles of it that can reach an area, shared by the software
// renderer's and the 3D device's tiled fills so that both lay the same tiles at the same corners,
// bit for bit, and refuse the same fills.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/text_routines.h"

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

// An n x n lattice of tiles: its first corner, the step along a row and the step from one row to
// the next, in float as every road draws it.
struct Lattice {
    int64_t n = 0;
    float startX = 0, startY = 0, alongX = 0, alongY = 0, nextX = 0, nextY = 0;

    // Each corner is worked out the one way for the tiles that meet there: a tile's far corner
    // summed from its near one would round differently now and then, and its truncation would
    // leave a column or row of the fill undrawn between two tiles.
    float X(int64_t row, int64_t column) const {
        return startX + float(column) * alongX + float(row) * nextX;
    }
    float Y(int64_t row, int64_t column) const {
        return startY + float(column) * alongY + float(row) * nextY;
    }
};

// Lays the lattice of w x h tiles that fills the rectangle (x1, y1)-(x2, y2) (ordered) at the
// scale and angle, moved by the offset (already taken modulo the tile's size): an odd number of
// tiles a row and of rows, a tile's top-left on the rectangle's centre pixel less the offset.
// False for a lattice refused: a scale that is not above 0, a grid whose extent passes the int
// range, or one past float's range.
inline bool LayLattice(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale, double angle,
                       int w, int h, Lattice* out) {
    if (!(scale > 0) || w <= 0 || h <= 0) return false;
    const int64_t width = int64_t(x2) - x1, height = int64_t(y2) - y1;
    const double diagonal = std::sqrt(double(width) * double(width) + double(height) * double(height));
    const double count = diagonal / (std::min(w, h) * scale) + 2;
    // The grid's extent, w x n pixels, must be an int: larger grids are refused.
    if (!(count < double(INT32_MAX / std::max(w, h)))) return false;
    // Two tiles more each way: the offset shifts the grid by up to a tile, and truncated corners
    // by a pixel, which the diagonal's count alone would leave uncovered at the rectangle's edge.
    // The lattice stays where it was: the first tile moves back by whole tiles.
    int64_t n = int64_t(count);
    if (n % 2 == 0) n++;
    n += 4;
    if (n * std::max(w, h) > INT32_MAX) return false;
    float sine, cosine, sineNext, cosineNext;
    SinCos(float(angle), &sine, &cosine);
    SinCos(float(angle) + 1.5707964f, &sineNext, &cosineNext);
    // An angle past float's range turns by nothing a grid can hold.
    if (!std::isfinite(sine + cosine + sineNext + cosineNext)) return false;
    // On the turned draws' 14.18 grid of the turn: a quarter turn's float cosine is not quite 0,
    // and a tile corner a hair short of a whole pixel would be truncated to the pixel before,
    // one texel of that tile shown twice and its neighbour's lost.
    for (float* f : {&sine, &cosine, &sineNext, &cosineNext})
        *f = float(FloatToInt(*f * 262144.0f)) / 262144.0f;
    const float s = float(scale);
    Lattice l;
    l.n = n;
    l.alongX = s * float(w) * cosine, l.alongY = s * float(w) * sine;
    l.nextX = s * float(h) * cosineNext, l.nextY = s * float(h) * sineNext;
    // An upright grid steps straight down: the float cosine of a quarter turn is not quite 0,
    // and its error summed over the rows would shift whole rows of tiles by a pixel.
    if (angle == 0) {
        l.nextX = 0;
        l.nextY = s * float(h);
    }
    const float a = s * float(-(w * n) / 2 - offsetX), b = s * float(-(h * n) / 2 - offsetY);
    l.startX = float(width / 2 + x1) + a * cosine - b * sine;
    l.startY = float(height / 2 + y1) + a * sine + b * cosine;
    // An angle or scale past float's range lays no grid, whatever the draw area holds.
    if (!std::isfinite(l.startX) || !std::isfinite(l.startY) ||
        !std::isfinite(l.alongX + l.alongY + l.nextX + l.nextY))
        return false;
    *out = l;
    return true;
}

}  // namespace tilelattice
