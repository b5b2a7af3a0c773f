// The drawing frame: the fixed steps every graph draw runs around its one back-end call (the
// early outs, the handle and blend-graph tests, the inactive wait, the front buffer's memory
// image in software rendering), and whole graphs drawn at a point on it.
#include "draw/draw_frame.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/text_routines.h"
#include "d3d/graph3d.h"
#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/rectangles.h"
#include "screen/screen.h"
#include "screen/screen_masks.h"
#include "softrender/draw_paths_2d.h"

namespace drawframe {
namespace {

constexpr int kFrontBuffer = -4;
constexpr int kSubtractBlend = 3;

FrameProbe g_probe{};

// Software rendering draws on the front buffer's memory image, which must hold what the
// display shows before the draw and be shown after it.
bool TargetIsSoftwareFront() {
    // The target first: every bracket of every draw asks, and most draws are not on the front.
    return GetDrawSettings().drawTarget == kFrontBuffer && screen::GetSoftRenderFlag_NoLock() &&
           screen::Screen().bits != 8;
}

// The blend graph must cover every pixel of the graph drawn through it.
bool BlendGraphCovers(const GraphRecord& graph) {
    const GraphRecord* blend = GetGraphRecord_NoLock(GetDrawSettings().blendGraph);
    return blend && blend->width >= graph.width && blend->height >= graph.height;
}

}  // namespace

bool NothingToDraw() {
    const DrawSettings& ds = GetDrawSettings();
    return ds.screenLocked || ds.drawAreaEmpty;
}

const GraphRecord* CheckedGraph(int graph, bool blendTest) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return nullptr;
    if (blendTest && GetDrawSettings().blendGraph != -1 && !BlendGraphCovers(*record)) return nullptr;
    return record;
}

bool AffectedRectNeeded(const GraphRecord& graph) {
    const DrawSettings& ds = GetDrawSettings();
    return (ds.blendMode == kSubtractBlend && graph.options[0] != 0) || ds.maskActive ||
           TargetIsSoftwareFront();
}

const GraphRecord* WaitIfInactive(int graph, const GraphRecord* record, bool unconditional) {
    // Without a wait no message ran, so the record found is still the graph's.
    if (!unconditional && IsApplicationActive_NoLock()) return record;
    WaitWhileInactive();
    return GetGraphRecord_NoLock(graph);
}

void PullMovieFrame(int graph) {
    hook::UpdateMovieFrame(graph, 0);
}

// A masked draw lands in the mask canvas, framed by its two steps.
void BeginTargetDraw(const Rect& affected, bool texture) {
    if (TargetIsSoftwareFront() && screen::Screen().frontStale) screen::ReadFrontIntoMemImg();
    if (GetDrawSettings().maskActive && !texture)
        screen::PrepareMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
}

// A rectangle kept in the caller's corner order is presented ordered, or nothing would show.
void EndTargetDraw(const Rect& affected, bool texture) {
    if (GetDrawSettings().maskActive && !texture)
        screen::FinishMaskedDraw(affected.left, affected.top, affected.right, affected.bottom);
    if (!TargetIsSoftwareFront()) return;
    Rect shown = affected;
    OrderRectCorners(&shown);
    screen::PresentPrimaryMemImgRect(&shown);
}

int RunTextureDraw(const Rect& affected, int (*draw)(void*), void* context) {
    if (GetDrawSettings().blendMode != kSubtractBlend) return draw(context);
    BeginSubtractBlendEmulation(&affected);
    const int result = draw(context);
    EndSubtractBlendEmulation(&affected);
    return result;
}

int FarEdge(int start, int64_t size) {
    return int(std::clamp<int64_t>(int64_t(start) + size, INT_MIN, INT_MAX));
}

int32_t FloatBits(float value) {
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

const FrameProbe& LastFrameProbe() {
    return g_probe;
}

void NoteAffectedRect(const Rect* affected) {
    g_probe.rectBuilt = affected != nullptr;
    g_probe.affected = affected ? *affected : Rect{};
    if (!affected) g_probe.backEnd = nullptr;
}

void NoteBackEndCall(const char* name, std::initializer_list<int32_t> args) {
    g_probe.backEnd = name;
    g_probe.argCount = 0;
    for (int32_t a : args)
        if (g_probe.argCount < 8) g_probe.args[g_probe.argCount++] = a;
}

}  // namespace drawframe

namespace {

// A position as the back ends take it: two ints, or two floats passed bit for bit, with the
// ints truncated toward zero that the frame's own bookkeeping uses.
struct Point {
    int x, y;
    int32_t argX, argY;
    int intCoords;
};

// One whole graph with its top-left pixel at the point.
int DrawWholeGraphFramed(const Point& at, int graph, int transparent) {
    using namespace drawframe;
    return RunGraphFrame(
        graph, kWholeGraphFrame,
        [&](const GraphRecord& g) {
            return Rect{at.x, at.y, FarEdge(at.x, g.width), FarEdge(at.y, g.height)};
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("DrawGraphAtPoint2D", {at.argX, at.argY, at.intCoords});
            return softrender::DrawGraphAtPoint2D(at.argX, at.argY, &g, transparent, at.intCoords);
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("G_D3D_DrawGraphAtPoint", {at.argX, at.argY, at.intCoords});
            return G_D3D_DrawGraphAtPoint(at.argX, at.argY, &g, transparent, at.intCoords);
        });
}

}  // namespace

int DrawGraphAt_NoLock(int x, int y, int graph, int transparent) {
    return DrawWholeGraphFramed(Point{x, y, x, y, 1}, graph, transparent);
}

int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent) {
    using drawframe::FloatBits;
    return DrawWholeGraphFramed(Point{FloatToInt(x), FloatToInt(y), FloatBits(x), FloatBits(y), 0}, graph,
                                transparent);
}
