// The drawing front end's untextured shapes, vertex lists, billboards, Z-buffer shape writers and
// mesh builders. Bodies run under the library lock; the mesh builders touch no engine state.
#pragma once

#include <cstdint>

#include "QvLib.h"

// ---------------------------------------------------------------- colour primitives
int DrawColorLine_NoLock(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawColorBox_NoLock(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int DrawFilledColorBox_NoLock(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawColorBoxFrame_NoLock(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawColorCircle_NoLock(int x, int y, int radius, uint32_t colour, int fill);
int DrawColorEllipse_NoLock(int x, int y, int rx, int ry, uint32_t colour, int fill);
int DrawColorTriangle_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int DrawColorPixel_NoLock(int x, int y, uint32_t colour);
int DrawColorPixelArray_NoLock(const PixelArrayEntry* entries, int count);
int DrawColorLineArray_NoLock(const LineArrayEntry* entries, int count);
int FloodFillScreen_NoLock(int x, int y, uint32_t colour, uint32_t border);
// A line thicker than one pixel as a quad through the 2D vertex list; 0.
int DrawThickColorLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);

// ---------------------------------------------------------------- vertex lists
int DrawVertexList2D_NoLock(const Vertex2D* vertices, int count, int type, int graph, int transparent);
int DrawTriangleList2D_NoLock(const Vertex2D* vertices, int triangles, int graph, int transparent);
int DrawVertexList3D_NoLock(const Vertex3D* vertices, int count, int type, int graph, int transparent);
int DrawTriangleList3D_NoLock(const Vertex3D* vertices, int triangles, int graph, int transparent);
int DrawIndexedVertexList3D_NoLock(const Vertex3D* vertices, int vertexCount, const uint16_t* indices,
                                   int indexCount, int type, int graph, int transparent);
int DrawRadialGauge_NoLock(int x, int y, double percent, int graph);

// ---------------------------------------------------------------- billboards
int DrawGraphBillboard_NoLock(float x, float y, float z, int graph, int transparent);
int DrawGraphBillboardScaled_NoLock(float x, float y, float z, double scaleX, double scaleY, int graph,
                                    int transparent);
int DrawGraphBillboardRotated_NoLock(float x, float y, float z, double scale, double angle, int graph,
                                     int transparent, int turn);
int DrawGraphBillboardPivoted_NoLock(float x, float y, float z, float pivotX, float pivotY, double scaleX,
                                     double scaleY, double angle, int graph, int transparent, int turn);
// Turns a corner offset (x along the camera's right axis, y along its up axis) into the world
// point beside position, in place; the corner's z is overwritten.
void MakeBillboardCornerPoint(Vector3* corner, const Vector3* position);

// ---------------------------------------------------------------- Z-buffer shape writers (always 0)
int WriteGraphShapeToZBuffer_NoLock(int x, int y, int graph, int far);
int WriteMirrorGraphShapeToZBuffer_NoLock(int x, int y, int graph, int far);
int WriteStretchGraphShapeToZBuffer_NoLock(int x1, int y1, int x2, int y2, int graph, int far);
int WriteRotatedGraphShapeToZBuffer_NoLock(int x, int y, double scale, double angle, int graph, int far,
                                           int turn);
int WriteQuadGraphShapeToZBuffer_NoLock(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                        int graph, int far);
int WriteCircleToZBuffer_NoLock(int x, int y, int radius, int fill, int far);
int DrawZBufferBox_NoLock(int x1, int y1, int x2, int y2, int fill, int far);

// ---------------------------------------------------------------- meshes
int BuildSphereMesh_NoLock(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount,
                           float cx, float cy, float cz, float radius, int divisions, uint32_t colour);
int BuildConeMesh_NoLock(MeshVertex** vertices, int* vertexCount, uint16_t** indices, int* indexCount,
                         float cx, float cy, float cz, float radius, float height, int stacks, int segments,
                         uint32_t colour);
