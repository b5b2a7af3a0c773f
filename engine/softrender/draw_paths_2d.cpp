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
    // An angle or scale past float's range lays no grid, whatever the draw area holds: refused as
    // on the device.
    tilelattice::Lattice l;
    if (!tilelattice::LayLattice(x1, y1, x2, y2, offsetX, offsetY, scale, angle, w, h, &l)) return -1;
    // The tiles are held to the rectangle within the program's draw area, never outside it.
    const Rect noted = GetDrawSettings().drawArea;
    const Rect inside{std::max(x1, noted.left), std::max(y1, noted.top), std::min(x2, noted.right),
                      std::min(y2, noted.bottom)};
    if (inside.left >= inside.right || inside.top >= inside.bottom) return 0;
    SetDrawClipRect_NoLock(inside.left, inside.top, inside.right, inside.bottom);
    const Rect area = GetDrawSettings().drawArea;
    // Only the tiles that can reach the draw area are drawn.
    const tilelattice::Reach reach =
        tilelattice::ReachingTiles(area.left, area.top, area.right, area.bottom, l.startX, l.startY, l.alongX,
                                   l.alongY, l.nextX, l.nextY, l.n);
    if (!reach.Affordable(area.left, area.top, area.right, area.bottom)) {
        SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
        return -1;
    }
    for (int64_t r = reach.r0; r < reach.r1; r++)
        for (int64_t c = reach.c0; c < reach.c1; c++) {
            // A turned grid's tiles are quadrilaterals, drawn as two triangles each.
            if (angle != 0) {
                SoftDrawQuadGraph(SatInt(l.X(r, c)), SatInt(l.Y(r, c)), SatInt(l.X(r, c + 1)),
                                  SatInt(l.Y(r, c + 1)), SatInt(l.X(r + 1, c)), SatInt(l.Y(r + 1, c)),
                                  SatInt(l.X(r + 1, c + 1)), SatInt(l.Y(r + 1, c + 1)), graph, transparent);
                continue;
            }
            SoftDrawStretchGraph(FloatBits(l.X(r, c)), FloatBits(l.Y(r, c)), FloatBits(l.X(r + 1, c + 1)),
                                 FloatBits(l.Y(r + 1, c + 1)), graph, transparent, 0, -1);
        }
    SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
    return 0;
}

}  // namespace softrender
