// The 2D drawing paths built on the graph draws: a graph at a point, a map of tiles, and a
// rectangle filled with a scaled tiled graph (an odd number of tiles a row and of rows, the
// grid centred on the rectangle, drawn clipped to it).
#include "softrender/draw_paths_2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

// Grids that can show more tiles than four a pixel of the draw area (and its edge) are
// refused: a tiny scale would otherwise ask for billions.
constexpr int64_t kMaxTilesPerPixel = 4;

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
    int n = int(count);
    if (n % 2 == 0) n++;
    if (int64_t(n) * std::max(w, h) > INT32_MAX) return -1;
    Rect noted = GetDrawSettings().drawArea;
    SetDrawClipRect_NoLock(x1, y1, x2, y2);
    const Rect area = GetDrawSettings().drawArea;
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
    if (!std::isfinite(startX) || !std::isfinite(startY) || !std::isfinite(alongX + alongY + nextX + nextY)) {
        SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
        return -1;  // an angle or scale past float's range lays no grid
    }
    // Only the tiles that can reach the draw area are drawn: the area's corners, widened by a
    // pixel or two for the rounding of tile corners, taken back into grid steps give the rows
    // and columns that can show.
    int64_t c0 = 0, c1 = n, r0 = 0, r1 = n;
    const double det = double(alongX) * nextY - double(alongY) * nextX;
    if (area.right <= area.left || area.bottom <= area.top) {
        c1 = r1 = 0;
    } else if (std::fabs(det) > 1e-12) {
        double uMin = HUGE_VAL, uMax = -HUGE_VAL, vMin = HUGE_VAL, vMax = -HUGE_VAL;
        for (int corner = 0; corner < 4; corner++) {
            const double px = (corner & 1 ? double(area.right) + 2 : double(area.left) - 2) - startX;
            const double py = (corner & 2 ? double(area.bottom) + 2 : double(area.top) - 2) - startY;
            const double u = (px * nextY - py * nextX) / det, v = (alongX * py - alongY * px) / det;
            uMin = std::min(uMin, u), uMax = std::max(uMax, u);
            vMin = std::min(vMin, v), vMax = std::max(vMax, v);
        }
        auto cut = [n](double v) { return int64_t(std::clamp(v, -1.0, double(n) + 1)); };
        c0 = std::max<int64_t>(0, cut(std::floor(uMin)) - 1),
        c1 = std::min<int64_t>(n, cut(std::ceil(uMax)) + 1);
        r0 = std::max<int64_t>(0, cut(std::floor(vMin)) - 1),
        r1 = std::min<int64_t>(n, cut(std::ceil(vMax)) + 1);
    }
    // Tiles far below a pixel could still number in the billions over a small area.
    const int64_t areaPixels = int64_t(area.right - area.left + 4) * (area.bottom - area.top + 4);
    const int64_t tiles = std::max<int64_t>(0, c1 - c0) * std::max<int64_t>(0, r1 - r0);
    if (tiles > kMaxTilesPerPixel * areaPixels) {
        SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
        return -1;
    }
    for (int64_t r = r0; r < r1; r++)
        for (int64_t c = c0; c < c1; c++) {
            const float px = startX + float(c) * alongX + float(r) * nextX;
            const float py = startY + float(c) * alongY + float(r) * nextY;
            // A turned grid's tiles are quadrilaterals, drawn as two triangles each.
            if (angle != 0) {
                SoftDrawQuadGraph(SatInt(px), SatInt(py), SatInt(px + alongX), SatInt(py + alongY),
                                  SatInt(px + nextX), SatInt(py + nextY), SatInt(px + alongX + nextX),
                                  SatInt(py + alongY + nextY), graph, transparent);
                continue;
            }
            SoftDrawStretchGraph(FloatBits(px), FloatBits(py), FloatBits(px + alongX + nextX),
                                 FloatBits(py + alongY + nextY), graph, transparent, 0, -1);
        }
    SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
    return 0;
}

}  // namespace softrender
