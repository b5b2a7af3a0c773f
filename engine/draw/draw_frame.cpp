// The drawing frame: the fixed steps every graph draw runs around its one back-end call (the
// early outs, the handle and blend-graph tests, the inactive wait, the front buffer's memory
// image in software rendering), and whole graphs drawn at a point on it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "draw/draw.h"
#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"
#include "softrender/draw_paths_2d.h"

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

// The texture path has no device to append to: texture graphs cannot be drawn.
int DrawGraphAtPointTexturePath() {
    return -1;
}

// A position as the back ends take it: two ints, or two floats passed bit for bit, with the
// ints truncated toward zero that the frame's own bookkeeping uses.
struct Point {
    int x, y;
    int32_t argX, argY;
    int intCoords;
};

// One whole graph with its top-left pixel at the point.
int DrawWholeGraphFramed(const Point& at, int graph, int transparent) {
    const int x = at.x, y = at.y;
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
    // Graphs carry no movie. A masked draw lands in the mask canvas, framed by its two steps.
    if (softFront && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    const bool masked = ds.maskActive && !texture;
    if (masked) screen::PrepareMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    int result = texture
                     ? DrawGraphAtPointTexturePath()
                     : softrender::DrawGraphAtPoint2D(at.argX, at.argY, record, transparent, at.intCoords);
    if (masked) screen::FinishMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (softFront) screen::PresentPrimaryMemImgRect(&affected);
    return result;
}

}  // namespace

int DrawGraphAt_NoLock(int x, int y, int graph, int transparent) {
    return DrawWholeGraphFramed(Point{x, y, x, y, 1}, graph, transparent);
}

int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent) {
    int32_t bitsX, bitsY;
    std::memcpy(&bitsX, &x, sizeof bitsX);
    std::memcpy(&bitsY, &y, sizeof bitsY);
    return DrawWholeGraphFramed(Point{FloatToInt(x), FloatToInt(y), bitsX, bitsY, 0}, graph, transparent);
}
