// Whole graphs stretched to two corners (reversed corners mirror them) and drawn mirrored
// left-right at a point: one framed body with an int and a float form, and the mirrored
// wrappers, which stretch with the two x corners exchanged.
#include <cmath>

#include "base/text_routines.h"
#include "d3d/graph3d.h"
#include "draw/draw.h"
#include "draw/draw_frame.h"
#include "graphics/graph_table.h"
#include "graphics/rectangles.h"
#include "softrender/soft_dispatch.h"

namespace {

// Corners as the back end takes them: ints, or floats passed bit for bit, with the ints
// truncated toward zero that the frame's own bookkeeping uses.
struct StretchCorners {
    Rect given;
    int32_t args[4];
    int intCoords;
};

int DrawStretchedFramed(const StretchCorners& c, int graph, int transparent) {
    using namespace drawframe;
    return RunGraphFrame(
        graph, kWholeGraphFrame,
        [&](const GraphRecord&) {
            Rect affected = c.given;
            OrderRectCorners(&affected);
            return affected;
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("SoftDrawStretchGraph",
                            {c.args[0], c.args[1], c.args[2], c.args[3], c.intCoords});
            // Stretching always goes through the software renderer, never a plain copy.
            return softrender::SoftDrawStretchGraph(c.args[0], c.args[1], c.args[2], c.args[3], &g,
                                                    transparent, c.intCoords, -1);
        },
        [&](const GraphRecord& g) {
            NoteBackEndCall("G_D3D_DrawGraphStretched",
                            {c.args[0], c.args[1], c.args[2], c.args[3], c.intCoords});
            return G_D3D_DrawGraphStretched(c.args[0], c.args[1], c.args[2], c.args[3], &g, transparent,
                                            c.intCoords);
        });
}

}  // namespace

int DrawGraphStretched_NoLock(int x1, int y1, int x2, int y2, int graph, int transparent) {
    return DrawStretchedFramed(StretchCorners{{x1, y1, x2, y2}, {x1, y1, x2, y2}, 1}, graph, transparent);
}

int DrawGraphStretchedFloat_NoLock(float x1, float y1, float x2, float y2, int graph, int transparent) {
    using drawframe::FloatBits;
    // A corner that is not a number or is infinite places nothing: refused on every road.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return -1;
    Rect given{};
    FloatRectToInt(x1, y1, x2, y2, &given);
    return DrawStretchedFramed(
        StretchCorners{given, {FloatBits(x1), FloatBits(y1), FloatBits(x2), FloatBits(y2)}, 0}, graph,
        transparent);
}

int DrawGraphMirrored_NoLock(int x, int y, int graph, int transparent) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    return DrawGraphStretched_NoLock(drawframe::FarEdge(x, record->width), y, x,
                                     drawframe::FarEdge(y, record->height), graph, transparent);
}

int DrawGraphMirroredFloat_NoLock(float x, float y, int graph, int transparent) {
    const GraphRecord* record = GetGraphRecord_NoLock(graph);
    if (!record) return -1;
    // Placed as DrawGraphAtFloat places a graph, its corner truncated toward zero, and kept at its
    // size: the far corner is counted from the near one truncated. Each truncated on its own, a
    // graph at a negative place would lose a column or row, and show as a reduced picture.
    x = std::trunc(x), y = std::trunc(y);
    return DrawGraphStretchedFloat_NoLock(float(record->width) + x, y, x, float(record->height) + y, graph,
                                          transparent);
}
