// The software renderer's perspective triangles: screen-space triangles with perspective-correct
// texturing, a 16-bit Z image and, on request, clipping at the near and far planes. Callers hold
// the library lock (the span table is shared); nothing is reported, and input that cannot be
// drawn draws nothing.
#pragma once

#include <cstdint>

#include "graphics/graph_table.h"
#include "graphics/mem_img.h"

namespace softrender {

// A vertex in screen space: target pixels (a pixel's centre at +0.5), depth from 0 (near) to 1
// (far), rhw = 1 / w, colour and alpha, texture coordinates spanning 0 to 1 over the source.
struct TransformedVertex {
    float x, y, z, rhw;
    uint8_t b, g, r, a;
    float u, v;
};

// One triangle into dest, clipped to clip (the draw area when null). zImage (or null) is tested
// and, with zWrite, written: smaller is nearer, 0xFFFF the farthest. Without src an 8 x 8 white
// texture is used. vertexColour 0 tints by the draw colour and weighs by the blend parameter;
// otherwise the interpolated vertex colour and alpha take their place. clipZ 1 first cuts the
// triangle at depth 0 and 1 and draws the pieces with the vertex colours, writing depth when
// pieceZWrite is set.
void DrawMemImgTriangle3D(MEMIMG* dest, MEMIMG* zImage, const MEMIMG* src,
                          const TransformedVertex vertices[3], int transparent, const MEMIMG* blendGraph,
                          int zWrite, int pieceZWrite, int vertexColour, int clipZ,
                          const Rect* clip = nullptr);

// A list of count triangles (three vertices each, target coordinates) onto the current draw
// target, textured from the graph's first tile or untextured without a graph, through the current
// blend graph, tested against the target's Z image when useZ is 1. plain 1 (billboards) draws
// with the bright colour and no depth write; otherwise the vertex colours weigh and depth is
// written as the draw settings say. 0; -1 without a screen, for an invalid tile or when the
// target cannot be reached.
int DrawTexturedTriangles2D(const TransformedVertex* vertices, int count, const GraphRecord* graph,
                            int transparent, int plain, int useZ);

}  // namespace softrender
