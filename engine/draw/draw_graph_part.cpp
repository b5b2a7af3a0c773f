// A source rectangle of a graph drawn at its own size or stretched, by narrowing the draw
// area to the destination around a whole-graph draw, and a graph drawn with a blend graph
// selected for that one draw.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/text_routines.h"
#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/rectangles.h"

namespace {

// The draw area narrowed to a destination for one draw and put back, ints and floats, when
// the scope ends. The empty-area flag is left alone: the inner draw clips to nothing instead.
class NarrowedDrawArea {
  public:
    explicit NarrowedDrawArea(Rect destination) {
        DrawSettings& ds = MutableDrawSettings();
        savedArea_ = ds.drawArea;
        std::copy(ds.drawAreaF, ds.drawAreaF + 4, savedAreaF_);
        ClipRectToRect_NoLock(&destination, &savedArea_);
        ds.drawArea = destination;
        ds.drawAreaF[0] = float(destination.left);
        ds.drawAreaF[1] = float(destination.top);
        ds.drawAreaF[2] = float(destination.right);
        ds.drawAreaF[3] = float(destination.bottom);
    }
    ~NarrowedDrawArea() {
        DrawSettings& ds = MutableDrawSettings();
        ds.drawArea = savedArea_;
        std::copy(savedAreaF_, savedAreaF_ + 4, ds.drawAreaF);
    }
    NarrowedDrawArea(const NarrowedDrawArea&) = delete;
    NarrowedDrawArea& operator=(const NarrowedDrawArea&) = delete;

  private:
    Rect savedArea_;
    float savedAreaF_[4];
};

int64_t Sum(int a, int64_t b) {
    return int64_t(a) + b;
}
// A place past the int range: the graph there lies wholly beyond any target, as it does at
// the range's end.
int Clamped(int64_t v) {
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
bool FitsInt(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

// A source of no width or height has nothing to show (and would divide by zero when stretched).
int DrawGraphPart_NoLock(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                         int mirror) {
    if (width <= 0 || height <= 0) return -1;
    NarrowedDrawArea area(Rect{x, y, int(std::min<int64_t>(Sum(x, width), INT32_MAX)),
                               int(std::min<int64_t>(Sum(y, height), INT32_MAX))});
    if (!mirror)
        return DrawGraphAt_NoLock(Clamped(Sum(x, -int64_t(srcX))), Clamped(Sum(y, -int64_t(srcY))), graph,
                                  transparent);
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    // The mirrored whole graph goes where source column srcX lands on the destination's right edge.
    return DrawGraphMirrored_NoLock(Clamped(Sum(x, int64_t(srcX) + width - record->width)),
                                    Clamped(Sum(y, -int64_t(srcY))), graph, transparent);
}

int DrawGraphPartStretched_NoLock(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth,
                                  int srcHeight, int graph, int transparent) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record || srcWidth <= 0 || srcHeight <= 0) return -1;
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    Rect d{x1, y1, x2, y2};
    OrderRectCorners(&d);
    NarrowedDrawArea area(d);
    const double sx = (double(d.right) - d.left) / srcWidth, sy = (double(d.bottom) - d.top) / srcHeight;
    const int W = record->width, H = record->height;
    // The whole graph's corners; a stretch whose corners lie past the int range is refused.
    const double reach[4] = {srcX * sx, (double(W) - srcX) * sx, srcY * sy, (double(H) - srcY) * sy};
    for (double v : reach)
        if (!(std::fabs(v) < 4294967296.0)) return -1;
    const int64_t before = DoubleToInt64(reach[0]), after = DoubleToInt64(reach[1]);
    const int64_t above = DoubleToInt64(reach[2]), below = DoubleToInt64(reach[3]);
    const int64_t X1 = mirrorX ? Sum(d.right, before) : Sum(d.left, -before);
    const int64_t X2 = mirrorX ? Sum(d.right, -after) : Sum(d.left, after);
    const int64_t Y1 = mirrorY ? Sum(d.bottom, above) : Sum(d.top, -above);
    const int64_t Y2 = mirrorY ? Sum(d.bottom, -below) : Sum(d.top, below);
    if (!FitsInt(X1) || !FitsInt(X2) || !FitsInt(Y1) || !FitsInt(Y2)) return -1;
    return DrawGraphStretched_NoLock(int(X1), int(Y1), int(X2), int(Y2), graph, transparent);
}

// A blend graph that is not a graph (-1 is none) is refused before anything changes; otherwise
// the draw's own result. A previous blend graph deleted meanwhile cannot be selected again: the
// selection is then none, as its deletion leaves it.
int DrawGraphWithBlendGraph_NoLock(int x, int y, int graph, int transparent, int blendGraph, int param1,
                                   int param2) {
    const DrawSettings& ds = GetDrawSettings();
    const int savedGraph = ds.blendGraph, savedBorder = ds.blendGraphBorder, savedRange = ds.blendGraphRange;
    if (SelectBlendGraph_NoLock(blendGraph, param1, param2) != 0) return -1;
    const int result = DrawGraphAt_NoLock(x, y, graph, transparent);
    if (SelectBlendGraph_NoLock(savedGraph, savedBorder, savedRange) != 0)
        SelectBlendGraph_NoLock(-1, savedBorder, savedRange);
    return result;
}
