// The 2D drawing paths built on the graph draws: a graph at a point, a map of tiles, and a
// rectangle filled with a scaled tiled graph (an odd number of tiles a row and of rows, the
// grid centred on the rectangle, drawn clipped to it).
#include "softrender/draw_paths_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace softrender {
namespace {

// Grids beyond this many tiles are refused: a tiny scale would otherwise ask for billions.
constexpr int64_t kMaxFillTiles = 65536;

int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

int32_t TruncatedCoord(int32_t v, int intCoords) {
    if (intCoords == 1) return v;
    float f;
    std::memcpy(&f, &v, 4);
    return int32_t(f);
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
            if (graph && graph->tileCount > 0)
                DrawSurface2DTile(x + c * cellW, y + r * cellH, graph->tiles[0], transparent);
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
    const double diagonal = std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1));
    const double count = diagonal / (std::min(w, h) * scale) + 2;
    if (count * count > double(kMaxFillTiles)) return -1;
    int n = int(count);
    if (n % 2 == 0) n++;
    if (int64_t(n) * n > kMaxFillTiles) return -1;
    Rect noted = GetDrawSettings().drawArea;
    SetDrawClipRect_NoLock(x1, y1, x2, y2);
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
    const float startX = float((x2 - x1) / 2 + x1) + a * cosine - b * sine;
    const float startY = float((y2 - y1) / 2 + y1) + a * sine + b * cosine;
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            const float px = startX + float(c) * alongX + float(r) * nextX;
            const float py = startY + float(c) * alongY + float(r) * nextY;
            // A turned grid's tiles are quadrilaterals, drawn as two triangles each.
            if (angle != 0) {
                SoftDrawQuadGraph(int(px), int(py), int(px + alongX), int(py + alongY), int(px + nextX),
                                  int(py + nextY), int(px + alongX + nextX), int(py + alongY + nextY), graph,
                                  transparent);
                continue;
            }
            SoftDrawStretchGraph(FloatBits(px), FloatBits(py), FloatBits(px + alongX + nextX),
                                 FloatBits(py + alongY + nextY), graph, transparent, 0, -1);
        }
    SetDrawClipRect_NoLock(noted.left, noted.top, noted.right, noted.bottom);
    return 0;
}

}  // namespace softrender
