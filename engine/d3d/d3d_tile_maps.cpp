// Many copies of graphs through the device: a map of cells drawn graph by graph at integer
// points, and a rectangle covered by a scaled, turned and shifted lattice of one graph, each
// tile drawn onto its four corners.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/text_routines.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/draw_settings.h"
#include "graphics/image_bodies.h"
#include "image/tile_lattice.h"

using namespace d3d;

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
    const float s = float(scale);
    // No lattice without a tile size, nor with a scale or angle past float's range: refused, as
    // on the 2D roads.
    if (!(scale > 0) || !(s > 0) || !std::isfinite(s) || w <= 0 || h <= 0) return -1;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    ox %= w;  // the remainder keeps the dividend's sign
    oy %= h;
    float sine = 0, cosine = 1;
    SinCos(float(angle), &sine, &cosine);
    if (!std::isfinite(sine) || !std::isfinite(cosine)) return -1;
    // Along a row, and from one row to the next: the row step turned a quarter.
    const float rx = float(w) * s * cosine, ry = float(w) * s * sine;
    const float kx = -float(h) * s * sine, ky = float(h) * s * cosine;
    // Sized from the diagonal, so that every turn of the lattice covers the rectangle; odd, so
    // that a tile sits on the centre.
    const float dx = float(int64_t(x2) - x1), dy = float(int64_t(y2) - y1);
    const double d = SqrtFloat(dx * dx + dy * dy);
    const double count = d / (std::min(w, h) * scale) + 2.0;
    // The grid's extent, w x n pixels, must be an int, as the 2D roads require: larger grids
    // are refused alike.
    if (!(count < double(INT32_MAX / std::max(w, h)))) return -1;
    // Two tiles more each way, as on the 2D roads: the offset shifts the grid by up to a tile.
    int64_t n = int64_t(count);
    if (n % 2 == 0) ++n;
    n += 4;
    if (n * std::max(w, h) > INT32_MAX) return -1;
    const int64_t a0 = -int64_t(ox) - int64_t(w) * n / 2, b0 = -int64_t(oy) - int64_t(h) * n / 2;
    const double cx = x1 + (double(x2) - x1) * 0.5, cy = y1 + (double(y2) - y1) * 0.5;
    const double startX = cx + double(a0) * s * cosine - double(b0) * s * sine;
    const double startY = cy + double(a0) * s * sine + double(b0) * s * cosine;
    if (!std::isfinite(float(startX)) || !std::isfinite(float(startY)) || !std::isfinite(rx + ry + kx + ky))
        return -1;
    // A lattice the 2D roads refuse is refused here too, before the device is found unable to draw.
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
        // Only the rows and columns that can reach the area (its corners widened by two pixels
        // for the rounding of tile edges, taken back into lattice steps) are sent; the rest
        // would be clipped whole.
        const tilelattice::Reach reach = tilelattice::ReachingTiles(
            area.left, area.top, area.right, area.bottom, startX, startY, rx, ry, kx, ky, n);
        const int64_t c0 = reach.c0, c1 = reach.c1, r0 = reach.r0, r1 = reach.r1;
        if (!reach.Affordable(area.left, area.top, area.right, area.bottom)) {
            result = -1;  // more tiles than the area has pixels to show them: refused alike
        } else {
            // Every lattice point comes from one formula, so neighbouring tiles share their
            // corners bit for bit and the device leaves no seam between them.
            auto point = [&](int64_t r, int64_t c, float& px, float& py) {
                px = float(startX + double(c) * rx + double(r) * kx);
                py = float(startY + double(c) * ry + double(r) * ky);
            };
            for (int64_t r = r0; r < r1; ++r)
                for (int64_t c = c0; c < c1; ++c) {
                    float x[4], y[4];
                    point(r, c, x[0], y[0]);
                    point(r, c + 1, x[1], y[1]);
                    point(r + 1, c, x[2], y[2]);
                    point(r + 1, c + 1, x[3], y[3]);
                    G_D3D_DrawGraphFourCornersFloat(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], g,
                                                    transparent);
                }
        }
    }
    SetDrawClipRect_NoLock(saved.left, saved.top, saved.right, saved.bottom);
    return result;
}
