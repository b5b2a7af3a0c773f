// Many copies of graphs in one draw: a map of equally sized chip graphs (whole, or a window of
// a larger map) and a rectangle filled with a scaled, turned and shifted tiling of one graph.
// Both always build their affected rectangle and leave the laying out to the back ends.
#include <algorithm>
#include <cstddef>

#include "app/message_loop.h"
#include "base/log.h"
#include "base/memory.h"
#include "draw/draw.h"
#include "draw/draw_frame.h"
#include "graphics/graph_table.h"
#include "softrender/draw_paths_2d.h"

namespace {

// Every chip must name a live graph: the back end reads each cell's record. Null when one fails.
const GraphRecord* CheckedChips(int chipCount, const int* chips) {
    if (!chips || chipCount < 1) return nullptr;
    for (int i = 1; i < chipCount; i++)
        if (!GetGraphRecord_NoLock(chips[i])) return nullptr;
    return GetGraphRecord_NoLock(chips[0]);
}

}  // namespace

int DrawChipMap_NoLock(int x, int y, int columns, int rows, const int* map, int pitch, int chipCount,
                       const int* chips, int transparent) {
    using namespace drawframe;
    NoteAffectedRect(nullptr);
    if (NothingToDraw()) return 0;
    const GraphRecord* first = CheckedChips(chipCount, chips);
    if (!first) return -1;
    const Rect affected{x, y, FarEdge(x, int64_t(columns) * first->width),
                        FarEdge(y, int64_t(rows) * first->height)};
    NoteAffectedRect(&affected);
    WaitWhileInactive();
    // The wait pumps messages: chips may have gone meanwhile.
    if (!(first = CheckedChips(chipCount, chips))) return -1;
    auto** records =
        static_cast<const GraphRecord**>(AllocTracked_NoLock(int(sizeof(void*) * size_t(chipCount)), "", 0));
    if (!records) return WriteLogText("メモリの確保に失敗しました in DrawChipMap");
    for (int i = 0; i < chipCount; i++) records[i] = GetGraphRecord_NoLock(chips[i]);
    const bool texture = first->options[0] != 0;
    BeginTargetDraw(affected, texture);
    int result;
    if (texture) {
        result = DrawTexturePath();
    } else {
        NoteBackEndCall("DrawGraphTileMap2D", {x, y, columns, rows, pitch, chipCount});
        result =
            softrender::DrawGraphTileMap2D(x, y, columns, rows, map, pitch, chipCount, records, transparent);
    }
    EndTargetDraw(affected, texture);
    FreeTracked_NoLock(records);
    return result;
}

int DrawChipMapRegion_NoLock(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips,
                             int transparent, int startX, int startY, int countX, int countY, int screenX,
                             int screenY) {
    if (!chips || chipCount < 1) return -1;
    int chipWidth = 0, chipHeight = 0;
    GetGraphWidthHeight_NoLock(chips[0], &chipWidth, &chipHeight);
    if (int64_t(startX) + countX > mapWidth) countX = mapWidth - startX;
    if (int64_t(startY) + countY > mapHeight) countY = mapHeight - startY;
    // Cells left of or above the map are skipped: the window starts at the map's edge.
    if (startX < 0) {
        screenX += -startX * chipWidth;
        countX += startX;
        startX = 0;
    }
    if (startY < 0) {
        screenY += -startY * chipHeight;
        countY += startY;
        startY = 0;
    }
    const int* window = map ? map + ptrdiff_t(startY) * mapWidth + startX : nullptr;
    return DrawChipMap_NoLock(screenX, screenY, countX, countY, window, mapWidth, chipCount, chips,
                              transparent);
}

// A scale of 0 or below (or not a number) would ask for a grid without end: refused before
// anything else is done.
int FillRectWithTiledGraph_NoLock(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                                  double angle, int graph, int transparent) {
    using namespace drawframe;
    if (!(scale > 0)) {
        NoteAffectedRect(nullptr);
        return NothingToDraw() ? 0 : -1;
    }
    // The rectangle keeps the caller's corner order; the back end orders them itself.
    return RunGraphFrame(
        graph, kManyCopiesFrame,
        [&](const GraphRecord&) {
            return Rect{x1, y1, x2, y2};
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("FillRectWithTiledGraph2D", {x1, y1, x2, y2, offsetX, offsetY});
            return softrender::FillRectWithTiledGraph2D(x1, y1, x2, y2, offsetX, offsetY, scale, angle, &g,
                                                        transparent);
        });
}
