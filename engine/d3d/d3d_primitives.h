// The untextured shapes on the 3D device: boxes, outlines and points through the vertex batch;
// lines, triangles, point and line sets, circles and ellipses drawn at once. Coordinates are
// relative to the draw target; colours are screen pixel values. While the draw target is not a
// device target, the single shapes hand their arguments to the software routines installed here.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "platform/d3d/d3d.h"

// The software routines the single shapes fall back on (installed by the engine's start-up; an
// empty slot answers -1).
struct D3DShapeFallbacks {
    int (*fillBox)(int x1, int y1, int x2, int y2, uint32_t colour);
    int (*line)(int x1, int y1, int x2, int y2, uint32_t colour);
    int (*boxOutline)(int x1, int y1, int x2, int y2, uint32_t colour);
    int (*triangle)(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
    int (*point)(int x, int y, uint32_t colour);
    int (*circle)(int x, int y, int r, uint32_t colour, int fill);
    int (*ellipse)(int x, int y, int rx, int ry, uint32_t colour, int fill);
};
void InstallD3DShapeFallbacks(const D3DShapeFallbacks* fallbacks);

// Each: 0, or -1 while the 3D back end is down.
int G_D3D_FillBox(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int G_D3D_DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int G_D3D_DrawPoint(int x, int y, uint32_t colour);
// The sets' colours are used as given, with each entry's parameter as alpha; 0 (-1 when down).
int G_D3D_DrawPointSet(const PixelArrayEntry* entries, int count);
int G_D3D_DrawLineSet(const LineArrayEntry* entries, int count);
// Filled shapes draw each row once; -1 also when the row map cannot be had (nothing drawn) and,
// for the ellipse, for a zero radius.
int G_D3D_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill);
int G_D3D_DrawEllipse(int cx, int cy, int rx, int ry, uint32_t colour, int fill);

// ---------------------------------------------------------------- shared by the shape files
namespace d3d {
struct D3DDeviceData;
}
namespace d3dshapes {

const D3DShapeFallbacks& Fallbacks();
// The record of the current device, or null.
d3d::D3DDeviceData* CurrentRecord();
// The screen colour split and scaled by the vertex colour, alpha from the vertex colour.
uint32_t ModulatedColour(uint32_t colour);
// Begins the scene, drops the current texture (also when forced, with dropWhenForced) and
// sets the untextured states with the Z bit as the settings ask.
void PrepareUntextured(d3d::D3DDeviceData* r, bool dropWhenForced);
// One untextured vertex at a device position.
struct ColorVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
};
// Sends vertices at once (not through the batch); nothing while the record skips drawing.
void DrawNow(d3d::D3DDeviceData* r, int primitiveType, const ColorVertex* vertices, int count);
// Ends the scene when every call ends it.
void EndStep();
// Draws the quad a, b, c, d (a and b on one side, c and d across from them) whose pixels the
// device keeps only where they belong to the shape (plat::d3d::kFvfColorShape's words), at
// the 2D depth; nothing while the record skips drawing.
void DrawShapeQuad(d3d::D3DDeviceData* r, const float (&corners)[4][2], uint32_t colour,
                   const int32_t (&shape)[8]);
// A quad of whole target pixels (its corners in device positions) and the shape words of
// plat::d3d::kFvfColorShape its pixels are tested against.
struct ShapeQuad {
    float corners[4][2];
    int32_t shape[8];
};
constexpr int kTriangleQuads = 4;
// The quads of a solid triangle (corners in target pixels) on the pixels the shared fill rule gives
// it within the draw area, as the 2D roads draw it: a corner on its pixel's centre, and each pixel
// whose centre lies inside or on a left or top edge. The quads written, or -1 where the corners
// lie beyond the fixed point's range (the 2D roads' texel sums wrap there).
int SteppedTriangleQuads(const int (&xs)[3], const int (&ys)[3], ShapeQuad (&out)[kTriangleQuads]);
// The order of the quad's corners in its two triangles, turned the way a culling device keeps.
void ShapeQuadOrder(const float (&corners)[4][2], int (&order)[6]);
// The six vertices of that quad, for a caller that sends several in one call.
void WriteShapeQuad(const float (&corners)[4][2], uint32_t colour, const int32_t (&shape)[8],
                    plat::d3d::ColorShapeVertex* out);
// The same for one primitive of the shape layout's own (a line of two ends, a point at one;
// see plat::d3d::kFvfColorShape).
void DrawShapeVertices(d3d::D3DDeviceData* r, int primitiveType, const float (*at)[2], int count,
                       uint32_t colour, const int32_t (&shape)[8]);

}  // namespace d3dshapes

// ---------------------------------------------------------------- triangle lists
struct GraphRecord;
// Screen-space triangles drawn at once: vertices are laid out as x, y, z, rhw, a colour (blue,
// green, red, alpha bytes) and u, v, three per triangle, textured from the graph's first piece
// (untextured without a graph). quadFill sets the uvs of each six vertices (a quad: TL, TR, BL,
// BR, BL, TR) to the piece's corners, in the caller's array; other lists' uvs 0 to 1 span the
// piece's picture, not its texture's padding. Z as the settings say when zFlag is 1. 0; -1 while
// the device is down or for a graph without a valid first piece; 0 with nothing drawn on a
// software target.
int G_D3D_DrawTexturedTriangles(void* vertices, int triangles, const GraphRecord* graph, int transparent,
                                int quadFill, int zFlag);
// World-space triangles through the draw settings' combined matrix (world, view, projection and
// the program's viewport) and the target's origin, as the 2D roads transform them, cut at the
// near and far planes; results as above.
int G_D3D_DrawTransformedTriangles(const Vertex3D* vertices, int triangles, const GraphRecord* graph,
                                   int transparent, int zFlag);
