// Shapes written into the draw target's Z buffer without touching its colours: the draw settings
// go to the Z-only state, the shape is drawn and the settings come back. Only a 3D device keeps
// a Z buffer for 2D drawing; without one the software path would change colours, so no shape
// is drawn and only the settings bracket runs.
#include <cstdint>

#include "draw/draw.h"
#include "draw/draw_primitives.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "screen/screen.h"

namespace {

// The 3D device that writes 2D shapes into the Z buffer.
bool DeviceWritesShapes() {
    return IsUsingTextureGraphs_NoLock() != 0;
}

// The bracket around one shape; draw runs only where a device takes it. The result is 0.
template <class Draw>
int WriteShape(int far, Draw draw) {
    BeginZBufferShapeDraw(far);
    if (DeviceWritesShapes()) draw();
    EndZBufferShapeDraw();
    return 0;
}

// A graph's shape: a handle that names no graph is refused before the settings are touched,
// on every road.
template <class Draw>
int WriteGraphShape(int graph, int far, Draw draw) {
    if (!GetGraphRecord_NoLock(graph)) return -1;
    return WriteShape(far, draw);
}

}  // namespace

int WriteGraphShapeToZBuffer_NoLock(int x, int y, int graph, int far) {
    return WriteGraphShape(graph, far, [&] { DrawGraphAt_NoLock(x, y, graph, 1); });
}

int WriteMirrorGraphShapeToZBuffer_NoLock(int x, int y, int graph, int far) {
    return WriteGraphShape(graph, far, [&] { DrawGraphMirrored_NoLock(x, y, graph, 1); });
}

int WriteStretchGraphShapeToZBuffer_NoLock(int x1, int y1, int x2, int y2, int graph, int far) {
    return WriteGraphShape(graph, far, [&] { DrawGraphStretched_NoLock(x1, y1, x2, y2, graph, 1); });
}

// The turned forms take far as their transparency: the far depth goes only where the graph is
// opaque, the near depth over its whole turned rectangle.
int WriteRotatedGraphShapeToZBuffer_NoLock(int x, int y, double scale, double angle, int graph, int far,
                                           int turn) {
    return WriteGraphShape(graph, far, [&] {
        DrawGraphRotatedFloat_NoLock(float(x), float(y), scale, angle, graph, far, turn);
    });
}

int WriteQuadGraphShapeToZBuffer_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                        int graph, int far) {
    return WriteGraphShape(graph, far,
                           [&] { DrawGraphFourCorners_NoLock(x1, y1, x2, y2, x3, y3, x4, y4, graph, far); });
}

int WriteCircleToZBuffer_NoLock(int x, int y, int radius, int fill, int far) {
    return WriteShape(far, [&] {
        DrawColorCircle_NoLock(x, y, radius, screen::MakeScreenColorValue_NoLock(255, 255, 255), fill);
    });
}

int DrawZBufferBox_NoLock(int x1, int y1, int x2, int y2, int fill, int far) {
    return WriteShape(far, [&] {
        const uint32_t white = screen::MakeScreenColorValue_NoLock(255, 255, 255);
        if (fill)
            DrawFilledColorBox_NoLock(x1, y1, x2, y2, white);
        else
            DrawColorBoxFrame_NoLock(x1, y1, x2, y2, white);
    });
}
