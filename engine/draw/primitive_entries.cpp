// The public entries of the colour primitives, vertex lists, gauge, billboards, Z-buffer shape
// writers and mesh builders: each takes the library lock around its body.
#include "base/entry.h"
#include "draw/draw_primitives.h"

// Hands each public drawing, Z-buffer and mesh call to the body of the same name ending in
// _NoLock, with the arguments unchanged and in the same order, and returns the body's result.
// Nothing is validated here; that is left to the bodies. They build on one another through their
// _NoLock names, as the triangle lists and the gauge do on the vertex lists, so those paths enter
// LockedCall once. The lambdas capture the parameters by reference, so they must finish before the
// entry returns.
int DrawColorLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    return LockedCall([&] { return DrawColorLine_NoLock(x1, y1, x2, y2, colour, thickness); });
}
int DrawColorBox(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return LockedCall([&] { return DrawColorBox_NoLock(x1, y1, x2, y2, colour, fill); });
}
int DrawFilledColorBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    return LockedCall([&] { return DrawFilledColorBox_NoLock(x1, y1, x2, y2, colour); });
}
int DrawColorBoxFrame(int x1, int y1, int x2, int y2, uint32_t colour) {
    return LockedCall([&] { return DrawColorBoxFrame_NoLock(x1, y1, x2, y2, colour); });
}
int DrawColorCircle(int x, int y, int radius, uint32_t colour, int fill) {
    return LockedCall([&] { return DrawColorCircle_NoLock(x, y, radius, colour, fill); });
}
int DrawColorEllipse(int x, int y, int rx, int ry, uint32_t colour, int fill) {
    return LockedCall([&] { return DrawColorEllipse_NoLock(x, y, rx, ry, colour, fill); });
}
int DrawColorTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    return LockedCall([&] { return DrawColorTriangle_NoLock(x1, y1, x2, y2, x3, y3, colour, fill); });
}
int DrawColorPixel(int x, int y, uint32_t colour) {
    return LockedCall([&] { return DrawColorPixel_NoLock(x, y, colour); });
}
// The entries are not copied here: the body gets the caller's pointer, so the array must stay
// valid and unchanged until the call returns.
int DrawColorPixelArray(const PixelArrayEntry* entries, int count) {
    return LockedCall([&] { return DrawColorPixelArray_NoLock(entries, count); });
}
int DrawColorLineArray(const LineArrayEntry* entries, int count) {
    return LockedCall([&] { return DrawColorLineArray_NoLock(entries, count); });
}
// Type 4 is a triangle list, whose count must be a multiple of three; 5 (strip) and 6 (fan) need
// at least three vertices and make count - 2 triangles, so five vertices give three. Other types
// or counts return -1, unless the check for nothing to draw has already returned 0.
int DrawVertexList2D(const Vertex2D* vertices, int count, int type, int graph, int transparent) {
    return LockedCall([&] { return DrawVertexList2D_NoLock(vertices, count, type, graph, transparent); });
}
// Counts triangles, not vertices: 2 reads six vertices. The product is formed in 64 bits, so
// 715827883 triangles return -1 instead of wrapping.
int DrawTriangleList2D(const Vertex2D* vertices, int triangles, int graph, int transparent) {
    return LockedCall([&] { return DrawTriangleList2D_NoLock(vertices, triangles, graph, transparent); });
}
// A triangle list on a texture graph, with a draw area as large as the target, goes to the device
// untransformed. Other cases are projected and clipped on the CPU first. Either way the tint never
// touches the caller's vertices. The graph is looked up again after an inactive wait, and -1 comes
// back if it has gone.
int DrawVertexList3D(const Vertex3D* vertices, int count, int type, int graph, int transparent) {
    return LockedCall([&] { return DrawVertexList3D_NoLock(vertices, count, type, graph, transparent); });
}
int DrawTriangleList3D(const Vertex3D* vertices, int triangles, int graph, int transparent) {
    return LockedCall([&] { return DrawTriangleList3D_NoLock(vertices, triangles, graph, transparent); });
}
// Every index is checked against vertexCount before anything is drawn, and one bad index refuses
// the whole list. Each vertex is projected once however often it is indexed, and type applies to
// the order of the indices. This road never takes the device's own transform.
int DrawIndexedVertexList3D(const Vertex3D* vertices, int vertexCount, const uint16_t* indices,
                            int indexCount, int type, int graph, int transparent) {
    return LockedCall([&] {
        return DrawIndexedVertexList3D_NoLock(vertices, vertexCount, indices, indexCount, type, graph,
                                              transparent);
    });
}
// 100 percent is a full clockwise turn from 12 o'clock. At 30 the angle is about 1.885, past a
// quarter turn (1.571), so the whole quarter from 12 to 3 is drawn and then a wedge from 3 to the
// end point. Both texture axes are scaled by the graph's width; its height is not used.
int DrawRadialGauge(int x, int y, double percent, int graph) {
    return LockedCall([&] { return DrawRadialGauge_NoLock(x, y, percent, graph); });
}
int DrawGraphBillboard(float x, float y, float z, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphBillboard_NoLock(x, y, z, graph, transparent); });
}
int DrawGraphBillboardScaled(float x, float y, float z, double scaleX, double scaleY, int graph,
                             int transparent) {
    return LockedCall(
        [&] { return DrawGraphBillboardScaled_NoLock(x, y, z, scaleX, scaleY, graph, transparent); });
}
int DrawGraphBillboardRotated(float x, float y, float z, double scale, double angle, int graph,
                              int transparent, int turn) {
    return LockedCall(
        [&] { return DrawGraphBillboardRotated_NoLock(x, y, z, scale, angle, graph, transparent, turn); });
}
int DrawGraphBillboardPivoted(float x, float y, float z, float pivotX, float pivotY, double scaleX,
                              double scaleY, double angle, int graph, int transparent, int turn) {
    return LockedCall([&] {
        return DrawGraphBillboardPivoted_NoLock(x, y, z, pivotX, pivotY, scaleX, scaleY, angle, graph,
                                                transparent, turn);
    });
}
int WriteGraphShapeToZBuffer(int x, int y, int graph, int far) {
    return LockedCall([&] { return WriteGraphShapeToZBuffer_NoLock(x, y, graph, far); });
}
int WriteMirrorGraphShapeToZBuffer(int x, int y, int graph, int far) {
    return LockedCall([&] { return WriteMirrorGraphShapeToZBuffer_NoLock(x, y, graph, far); });
}
int WriteStretchGraphShapeToZBuffer(int x1, int y1, int x2, int y2, int graph, int far) {
    return LockedCall([&] { return WriteStretchGraphShapeToZBuffer_NoLock(x1, y1, x2, y2, graph, far); });
}
// Here far comes before turn. Both are int, so swapped arguments still compile.
int WriteRotatedGraphShapeToZBuffer(int x, int y, double scale, double angle, int graph, int far, int turn) {
    return LockedCall(
        [&] { return WriteRotatedGraphShapeToZBuffer_NoLock(x, y, scale, angle, graph, far, turn); });
}
int WriteQuadGraphShapeToZBuffer(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                                 int far) {
    return LockedCall(
        [&] { return WriteQuadGraphShapeToZBuffer_NoLock(x1, y1, x2, y2, x3, y3, x4, y4, graph, far); });
}
int WriteCircleToZBuffer(int x, int y, int radius, int fill, int far) {
    return LockedCall([&] { return WriteCircleToZBuffer_NoLock(x, y, radius, fill, far); });
}
int DrawZBufferBox(int x1, int y1, int x2, int y2, int fill, int far) {
    return LockedCall([&] { return DrawZBufferBox_NoLock(x1, y1, x2, y2, fill, far); });
}
int FloodFillScreen(int x, int y, uint32_t colour, uint32_t border) {
    return LockedCall([&] { return FloodFillScreen_NoLock(x, y, colour, border); });
}
// The first four pointers are passed on as they are, without a null check here. Indices are 16
// bits wide, so they can address at most 65536 vertices.
int BuildSphereMesh(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount, float cx,
                    float cy, float cz, float radius, int divisions, uint32_t colour) {
    return LockedCall([&] {
        return BuildSphereMesh_NoLock(vertices, vertexCount, indices, indexCount, cx, cy, cz, radius,
                                      divisions, colour);
    });
}
int BuildConeMesh(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount, float cx,
                  float cy, float cz, float radius, float height, int stacks, int segments, uint32_t colour) {
    return LockedCall([&] {
        return BuildConeMesh_NoLock(vertices, vertexCount, indices, indexCount, cx, cy, cz, radius, height,
                                    stacks, segments, colour);
    });
}
