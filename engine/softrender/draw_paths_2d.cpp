// The 2D drawing paths built on the graph draws: a graph at a point, a map of tiles, and a
// rectangle filled with a scaled tiled graph (an odd number of tiles a row and of rows, the
// grid centred on the rectangle, drawn clipped to it within the draw area).
#include "softrender/draw_paths_2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "image/tile_lattice.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// Truncated toward zero; a corner of a tile far larger than any target stays at the int
// range's end.
int SatInt(float f) {
    if (!(f > -2147483648.0f)) return INT32_MIN;
    if (!(f < 2147483648.0f)) return INT32_MAX;
    return int(f);
}

int32_t TruncatedCoord(int32_t v, int intCoords) {
    if (intCoords == 1) return v;
    float f;
    std::memcpy(&f, &v, 4);
    return SatInt(f);
}

}  // namespace

int DrawGraphAtPoint2D(int32_t x, int32_t y, const GraphRecord* graph, int transparent, int intCoords) {
    if (!graph || graph->tileCount < 1) return -1;
    return DrawSurface2DTile(TruncatedCoord(x, intCoords), TruncatedCoord(y, intCoords), graph->tiles[0],
                             transparent);
}

int DrawGraphTileMap2D(int x, int y, int columns, int rows, const int* map, int pitch, int graphCount,
                       const GraphRecord* const* graphs, int transparent) {
    if (!map || !graphs || graphCount < 1 || !graphs[0]) return 0;
    const int cellW = graphs[0]->width, cellH = graphs[0]->height;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int index = map[ptrdiff_t(r) * pitch + c];
            const GraphRecord* graph = index >= 0 && index < graphCount ? graphs[index] : nullptr;
            // Cells placed past the int range lie beyond any target.
            const int64_t px = int64_t(x) + int64_t(c) * cellW, py = int64_t(y) + int64_t(r) * cellH;
            if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
            if (graph && graph->tileCount > 0)
                DrawSurface2DTile(int(px), int(py), graph->tiles[0], transparent);
        }
    return 0;
}

int FillRectWithTiledGraph2D(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                             double angle, const GraphRecord* graph, int transparent) {
    if (!graph || !(scale > 0)) return -1;
    const int w = graph->width, h = graph->height;
    if (w <= 0 || h <= 0) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    offsetX %= w;  // the remainder keeps the dividend's sign
    offsetY %= h;
    const int64_t width = int64_t(x2) - x1, height = int64_t(y2) - y1;
    const double diagonal = std::sqrt(double(width) * double(width) + double(height) * double(height));
    const double count = diagonal / (std::min(w, h) * scale) + 2;
    // The grid's extent, w x n pixels, must be an int: larger grids are refused.
    if (!(count < double(INT32_MAX / std::max(w, h)))) return -1;
    // Two tiles more each way: the offset shifts the grid by up to a tile, and truncated corners
    // by a pixel, which the diagonal's count alone would leave uncovered at the rectangle's edge.
    // The lattice stays where it was: the first tile moves back by whole tiles.
    int64_t n = int64_t(count);
    if (n % 2 == 0) n++;
    n += 4;
    if (n * std::max(w, h) > INT32_MAX) return -1;
    float sine, cosine, sineNext, cosineNext;
    SinCos(float(angle), &sine, &cosine);
    SinCos(float(angle) + 1.5707964f, &sineNext, &cosineNext);
    const float s = float(scale);
    const float alongX = s * float(w) * cosine, alongY = s * float(w) * sine;
    float nextX = s * float(h) * cosineNext, nextY = s * float(h) * sineNext;
    // An upright grid steps straight down: the float cosine of a quarter turn is not quite 0,
    // and its error summed over the rows would shift whole rows of tiles by a pixel.
    if (angle == 0) {
        nextX = 0;
        nextY = s * float(h);
    }
    const float a = s * float(-(w * n) / 2 - offsetX), b = s * float(-(h * n) / 2 - offsetY);
    const float startX = float(width / 2 + x1) + a * cosine - b * sine;
    const float startY = float(height / 2 + y1) + a * sine + b * cosine;
    // An angle or scale past float's range lays no grid, whatever the draw area holds: refused as
    // on the device.
    if (!std::isfinite(startX) || !std::isfinite(startY) || !std::isfinite(alongX + alongY + nextX + nextY))
        return -1;
    // The tiles are held to the rectangle within the program's draw area, never outside it.
    const Rect noted = GetDrawSettings().drawArea;
    const Rect inside{std::max(x1, noted.left), std::max(y1, noted.top), std::min(x2, noted.right),
                      std::min(y2, noted.bottom)};
    if (inside.left >= inside.right || inside.top >= inside.bottom) return 0;
    SetDrawClipRect_NoLock(inside.left, inside.top, inside.right, inside.bottom);
    const Rect area = GetDrawSettings().drawArea;
    // Only the tiles that can reach the draw area are drawn.
    const tilelattice::Reach reach = tilelattice::ReachingTiles(
        area.left, area.top, area.right, area.bottom, startX, startY, alongX, alongY, nextX, nextY, n);
    if (!reach.Affordable(area.left, area.top, area.right, area.bottom)) {
        SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
        return -1;
    }
    const int64_t c0 = reach.c0, c1 = reach.c1, r0 = reach.r0, r1 = reach.r1;
    // Each corner of the lattice is worked out the one way for the tiles that meet there: a
    // tile's far corner summed from its near one would round differently now and then, and its
    // truncation would leave a column or row of the fill undrawn between two tiles.
    auto cornerX = [&](int64_t row, int64_t column) {
        return startX + float(column) * alongX + float(row) * nextX;
    };
    auto cornerY = [&](int64_t row, int64_t column) {
        return startY + float(column) * alongY + float(row) * nextY;
    };
    for (int64_t r = r0; r < r1; r++)
        for (int64_t c = c0; c < c1; c++) {
            // A turned grid's tiles are quadrilaterals, drawn as two triangles each.
            if (angle != 0) {
                SoftDrawQuadGraph(SatInt(cornerX(r, c)), SatInt(cornerY(r, c)), SatInt(cornerX(r, c + 1)),
                                  SatInt(cornerY(r, c + 1)), SatInt(cornerX(r + 1, c)),
                                  SatInt(cornerY(r + 1, c)), SatInt(cornerX(r + 1, c + 1)),
                                  SatInt(cornerY(r + 1, c + 1)), graph, transparent);
                continue;
            }
            SoftDrawStretchGraph(FloatBits(cornerX(r, c)), FloatBits(cornerY(r, c)),
                                 FloatBits(cornerX(r + 1, c + 1)), FloatBits(cornerY(r + 1, c + 1)), graph,
                                 transparent, 0, -1);
        }
    SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
    return 0;
}

}  // namespace softrender
