// A source rectangle of a graph drawn at its own size or stretched, by narrowing the draw
// area to the destination around a whole-graph draw, and a graph drawn with a blend graph
// selected for that one draw.
#include <algorithm>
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

}  // namespace

// A source of no width or height has nothing to show (and would divide by zero when stretched).
int DrawGraphPart_NoLock(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                         int mirror) {
    if (width <= 0 || height <= 0) return -1;
    NarrowedDrawArea area(Rect{x, y, int(std::min<int64_t>(Sum(x, width), INT32_MAX)),
                               int(std::min<int64_t>(Sum(y, height), INT32_MAX))});
    if (!mirror) return DrawGraphAt_NoLock(x - srcX, y - srcY, graph, transparent);
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    // The mirrored whole graph goes where source column srcX lands on the destination's right edge.
    return DrawGraphMirrored_NoLock(x + srcX + width - record->width, y - srcY, graph, transparent);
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
    const int before = DoubleToInt(srcX * sx), after = DoubleToInt((double(W) - srcX) * sx);
    const int above = DoubleToInt(srcY * sy), below = DoubleToInt((double(H) - srcY) * sy);
    const int X1 = mirrorX ? d.right + before : d.left - before;
    const int X2 = mirrorX ? d.right - after : d.left + after;
    const int Y1 = mirrorY ? d.bottom + above : d.top - above;
    const int Y2 = mirrorY ? d.bottom - below : d.top + below;
    return DrawGraphStretched_NoLock(X1, Y1, X2, Y2, graph, transparent);
}

// Reports 0 whatever the draw gave. A previous blend graph that has gone since cannot be
// selected again: it is put back as it was, so draws keep refusing as they did before.
int DrawGraphWithBlendGraph_NoLock(int x, int y, int graph, int transparent, int blendGraph, int param1,
                                   int param2) {
    const DrawSettings& ds = GetDrawSettings();
    const int savedGraph = ds.blendGraph, savedBorder = ds.blendGraphBorder, savedRange = ds.blendGraphRange;
    SelectBlendGraph_NoLock(blendGraph, param1, param2);
    DrawGraphAt_NoLock(x, y, graph, transparent);
    if (SelectBlendGraph_NoLock(savedGraph, savedBorder, savedRange) != 0) {
        DrawSettings& changed = MutableDrawSettings();
        changed.blendGraph = savedGraph;
        changed.blendGraphBorder = savedBorder;
        changed.blendGraphRange = savedRange;
    }
    return 0;
}
