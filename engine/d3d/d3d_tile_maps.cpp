// Many copies of graphs through the device: a map of cells drawn graph by graph at integer
// points, and a rectangle covered by a scaled, turned and shifted lattice of one graph, the 2D
// roads' lattice, each tile drawn as they draw it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text_routines.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "image/tile_lattice.h"

using namespace d3d;

namespace {

int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

}  // namespace

int G_D3D_DrawGraphTileMap(int x, int y, int columns, int rows, const int* map, int pitch, int graphCount,
                           const GraphRecord* const* graphs, int transparent) {
    if (!Up()) return -1;
    if (State().softwareDrawing) return 0;
    G_D3D_BeginSceneIfNeeded();
    const GraphRecord* first = graphs && graphCount > 0 ? graphs[0] : nullptr;
    const Surface3DData* piece = first && first->tileCount > 0 ? GetSurface3DData(first->tiles[0]) : nullptr;
    const ImageBody* body = piece ? GetImageBodyRecord(piece->body) : nullptr;
    if (!body) return -1;
    G_D3D_SetupDrawStates(body, (transparent ? kDrawTransparent : 0) | kDrawKeepAlphaTestBilinear);
    if (!map) return 0;
    const int cellW = first->width, cellH = first->height;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const int cell = map[ptrdiff_t(i) * pitch + j];
            // -1 is an empty cell; any other value outside the list names no graph.
            if (cell < 0 || cell >= graphCount || !graphs[cell]) continue;
            const int64_t px = int64_t(x) + int64_t(j) * cellW, py = int64_t(y) + int64_t(i) * cellH;
            // A cell placed past the int range lies beyond any target.
            if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) continue;
            G_D3D_DrawGraphAtPoint(int32_t(px), int32_t(py), graphs[cell], transparent, 1);
        }
    return 0;
}

int G_D3D_FillRectWithTiledGraph(int x1, int y1, int x2, int y2, int ox, int oy, double scale, double angle,
                                 const GraphRecord* g, int transparent) {
    if (!Up() || !g) return 0;
    const int w = g->width, h = g->height;
    if (w <= 0 || h <= 0) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    ox %= w;  // the remainder keeps the dividend's sign
    oy %= h;
    // The 2D roads' lattice, corner for corner; a lattice they refuse is refused here too, before
    // the device is found unable to draw.
    tilelattice::Lattice l;
    if (!tilelattice::LayLattice(x1, y1, x2, y2, ox, oy, scale, angle, w, h, &l)) return -1;
    if (State().softwareDrawing) return 0;

    // The tiles are held to the rectangle within the program's draw area, never outside it.
    DrawSettings& ds = MutableDrawSettings();
    const Rect saved = ds.drawArea;
    const Rect inside{std::max(x1, saved.left), std::max(y1, saved.top), std::min(x2, saved.right),
                      std::min(y2, saved.bottom)};
    if (inside.left >= inside.right || inside.top >= inside.bottom) return 0;
    SetDrawClipRect_NoLock(inside.left, inside.top, inside.right, inside.bottom);
    const Rect area = ds.drawArea;
    int result = 0;
    // A rectangle the target clamps to nothing leaves the device's clip where it was: nothing
    // is sent, or it would land outside the rectangle.
    if (!ds.drawAreaEmpty && area.right > area.left && area.bottom > area.top) {
        // Only the rows and columns that can reach the area are sent; the rest would be clipped
        // whole.
        const tilelattice::Reach reach =
            tilelattice::ReachingTiles(area.left, area.top, area.right, area.bottom, l.startX, l.startY,
                                       l.alongX, l.alongY, l.nextX, l.nextY, l.n);
        if (!reach.Affordable(area.left, area.top, area.right, area.bottom)) {
            result = -1;  // more tiles than the area has pixels to show them: refused alike
        } else {
            // Each tile drawn as the 2D roads draw it, so that it shows the same texels at the same
            // pixels: upright, a stretch to its float corners; turned, a quadrilateral on its
            // corners truncated.
            for (int64_t r = reach.r0; r < reach.r1; ++r)
                for (int64_t c = reach.c0; c < reach.c1; ++c) {
                    if (angle != 0) {
                        G_D3D_DrawGraphFourCornersFloatTruncated(
                            l.X(r, c), l.Y(r, c), l.X(r, c + 1), l.Y(r, c + 1), l.X(r + 1, c), l.Y(r + 1, c),
                            l.X(r + 1, c + 1), l.Y(r + 1, c + 1), g, transparent);
                        continue;
                    }
                    G_D3D_DrawGraphStretched(FloatBits(l.X(r, c)), FloatBits(l.Y(r, c)),
                                             FloatBits(l.X(r + 1, c + 1)), FloatBits(l.Y(r + 1, c + 1)), g,
                                             transparent, 0);
                }
        }
    }
    SetDrawClipRect_NoLock(saved.left, saved.top, saved.right, saved.bottom);
    return result;
}
