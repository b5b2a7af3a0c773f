// Many copies of graphs in one draw: a map of equally sized chip graphs (whole, or a window of
// a larger map) and a rectangle filled with a scaled, turned and shifted tiling of one graph.
// Both always build their affected rectangle and leave the laying out to the back ends.
#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>

#include "app/message_loop.h"
#include "base/log.h"
#include "base/memory.h"
#include "d3d/graph3d.h"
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

// The device cannot draw on the target: the software renderer draws stand-ins of the texture
// chips (each made once however often the list names it), as it does for a single graph.
int DrawStandInChips(const Rect& affected, int x, int y, int columns, int rows, const int* map, int pitch,
                     int chipCount, const GraphRecord** records, int transparent) {
    using namespace drawframe;
    std::map<const GraphRecord*, std::unique_ptr<SoftwareStandIn>> standIns;
    for (int i = 0; i < chipCount; i++) {
        if (!records[i]->options[0]) continue;
        std::unique_ptr<SoftwareStandIn>& standIn = standIns[records[i]];
        if (!standIn) standIn = std::make_unique<SoftwareStandIn>(*records[i]);
        if (!(records[i] = standIn->Record())) return -1;
    }
    BeginTargetDraw(affected, false);
    NoteBackEndCall("DrawGraphTileMap2D", {x, y, columns, rows, pitch, chipCount});
    const int result =
        softrender::DrawGraphTileMap2D(x, y, columns, rows, map, pitch, chipCount, records, transparent);
    EndTargetDraw(affected, false);
    return result;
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
    auto** records = static_cast<const GraphRecord**>(QvAlloc(sizeof(void*) * size_t(chipCount)));
    if (!records) return WriteLogText("メモリの確保に失敗しました in DrawChipMap");
    for (int i = 0; i < chipCount; i++) records[i] = GetGraphRecord_NoLock(chips[i]);
    const bool texture = first->options[0] != 0;
    if (texture && TargetLeftToSoftware()) {
        const int result =
            DrawStandInChips(affected, x, y, columns, rows, map, pitch, chipCount, records, transparent);
        FreeTracked_NoLock(records);
        return result;
    }
    BeginTargetDraw(affected, texture);
    int result;
    if (texture) {
        NoteBackEndCall("G_D3D_DrawGraphTileMap", {x, y, columns, rows, pitch, chipCount});
        struct Call {
            int x, y, columns, rows;
            const int* map;
            int pitch, chipCount;
            const GraphRecord* const* records;
            int transparent;
        } call{x, y, columns, rows, map, pitch, chipCount, records, transparent};
        result = RunTextureDraw(
            affected,
            [](void* c) {
                const Call& k = *static_cast<const Call*>(c);
                return G_D3D_DrawGraphTileMap(k.x, k.y, k.columns, k.rows, k.map, k.pitch, k.chipCount,
                                              k.records, k.transparent);
            },
            &call);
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
    // Worked in 64 bits: any window of any place must come out as the same cells or none.
    int64_t sx = startX, sy = startY, cx = countX, cy = countY, px = screenX, py = screenY;
    if (sx + cx > mapWidth) cx = mapWidth - sx;
    if (sy + cy > mapHeight) cy = mapHeight - sy;
    // Cells left of or above the map are skipped: the window starts at the map's edge.
    if (sx < 0) {
        px += -sx * chipWidth;
        cx += sx;
        sx = 0;
    }
    if (sy < 0) {
        py += -sy * chipHeight;
        cy += sy;
        sy = 0;
    }
    // A window with no cells, or one that starts past the int range, shows nothing.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (cx <= 0 || cy <= 0 || !fits(px) || !fits(py) || sx >= mapWidth || sy >= mapHeight)
        cx = cy = sx = sy = 0;
    startX = int(sx), startY = int(sy), countX = int(cx), countY = int(cy);
    screenX = fits(px) ? int(px) : 0, screenY = fits(py) ? int(py) : 0;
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
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("G_D3D_FillRectWithTiledGraph", {x1, y1, x2, y2, offsetX, offsetY});
            return G_D3D_FillRectWithTiledGraph(x1, y1, x2, y2, offsetX, offsetY, scale, angle, &g,
                                                transparent);
        });
}
