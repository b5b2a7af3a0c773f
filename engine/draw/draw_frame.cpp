// The drawing frame: the fixed steps every graph draw runs around its one back-end call (the
// early outs, the handle and blend-graph tests, the inactive wait, the front buffer's memory
// image in software rendering), and whole graphs drawn at a point on it.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "draw/draw.h"
#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "screen/screen.h"
#include "softrender/soft_dispatch.h"

namespace {

constexpr int kFrontBuffer = -4;
constexpr int kSubtractBlend = 3;

// Software rendering draws on the front buffer's memory image, which must hold what the
// display shows before the draw and be shown after it.
bool DrawsOnSoftwareFront() {
    return screen::GetSoftRenderFlag_NoLock() && screen::Screen().bits != 8 &&
           GetDrawSettings().drawTarget == kFrontBuffer;
}

// The blend graph must cover every pixel of the graph drawn through it.
bool BlendGraphCovers(const GraphRecord& graph) {
    const GraphRecord* blend = GetGraphRecord_NoLock(GetDrawSettings().blendGraph);
    return blend && blend->width >= graph.width && blend->height >= graph.height;
}

// A far edge that stays an int for positions near the end of the range.
int FarEdge(int start, int size) {
    return int(std::min<int64_t>(int64_t(start) + size, INT_MAX));
}

// The 2D path: the graph's first tile at the point, coordinates truncated toward zero.
int DrawGraphAtPoint2DPath(int x, int y, const GraphRecord& graph, int transparent) {
    if (graph.tileCount < 1) return -1;
    return softrender::DrawSurface2DTile(x, y, graph.tiles[0], transparent);
}

// The texture path has no device to append to: texture graphs cannot be drawn.
int DrawGraphAtPointTexturePath() {
    return -1;
}

// One whole graph with its top-left pixel at (x, y).
int DrawWholeGraphFramed(int x, int y, int graph, int transparent) {
    const DrawSettings& ds = GetDrawSettings();
    if (ds.screenLocked || ds.drawAreaEmpty) return 0;
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    if (ds.blendGraph != -1 && !BlendGraphCovers(*record)) return -1;
    if (!IsApplicationActive_NoLock()) {
        WaitWhileInactive();
        // The wait pumps messages: the graph may have gone or been restored meanwhile.
        record = GetGraphRecord_NoLock(graph);
        if (!record) return -1;
    }
    const bool texture = record->options[0] != 0;
    const bool softFront = DrawsOnSoftwareFront();
    Rect affected{};
    if ((ds.blendMode == kSubtractBlend && texture) || ds.maskActive || softFront)
        affected = Rect{x, y, FarEdge(x, record->width), FarEdge(y, record->height)};
    // Graphs carry no movie and no mask screen exists to bracket the draw for.
    if (softFront && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    int result = texture ? DrawGraphAtPointTexturePath() : DrawGraphAtPoint2DPath(x, y, *record, transparent);
    if (softFront) screen::PresentPrimaryMemImgRect(&affected);
    return result;
}

}  // namespace

int DrawGraphAt_NoLock(int x, int y, int graph, int transparent) {
    return DrawWholeGraphFramed(x, y, graph, transparent);
}

int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent) {
    // The 2D path truncates toward zero as the rectangle does, so the ints serve both.
    return DrawWholeGraphFramed(FloatToInt(x), FloatToInt(y), graph, transparent);
}
