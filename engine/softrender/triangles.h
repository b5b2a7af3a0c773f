// The software renderer's affine triangles: one triangle of a memory image, textured with
// coordinates interpolated over the screen or filled with one colour, and the quadrilaterals and
// graph triangles built on it. Callers hold the library lock; the memory-image draws report
// nothing, and input they cannot draw draws nothing.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_table.h"
#include "graphics/mem_img.h"

namespace softrender {

// One corner of a triangle: destination pixel (x, y) and source texel (u, v), whole pixels in
// -8192..8191 with a spread below 8192 over the three corners.
struct SoftTriangleVertex {
    int32_t x, y, u, v;
};

// Four destination points of a source's top-left, top-right, bottom-left and bottom-right corner.
struct SoftQuadCorners {
    int32_t topLeftX, topLeftY;
    int32_t topRightX, topRightY;
    int32_t bottomLeftX, bottomLeftY;
    int32_t bottomRightX, bottomRightY;
};

// One triangle into dest, clipped to the draw area: textured from src (the blend graph, or null,
// read at the same texels), or without a source filled with colour, a pixel value of dest's
// format. Blend mode, parameter and draw colour come from the draw settings.
void DrawMemImgTriangle(MEMIMG* dest, const MEMIMG* src, const SoftTriangleVertex vertices[3],
                        int transparent, const MEMIMG* blendGraph, uint32_t colour);
// The whole source onto four points as the two triangles (top-left, top-right, bottom-left) and
// (top-right, bottom-left, bottom-right), which share the diagonal.
void DrawMemImgQuad(MEMIMG* dest, const MEMIMG* src, const SoftQuadCorners* corners, int transparent,
                    const MEMIMG* blendGraph);

// One triangle onto the current draw target, textured from the graph's first tile (u, v in tile
// pixels) through the current blend graph, or filled with colour (a screen pixel value) without a
// graph. 0; -1 without a screen, for an invalid tile or when the target cannot be reached.
int SoftDrawTriangleGraph(const SoftTriangleVertex vertices[3], const GraphRecord* graph, int transparent,
                          uint32_t colour);
// The whole graph onto four corners (top-left, top-right, bottom-left, bottom-right) as two
// triangles; the float form truncates each coordinate toward zero. Always 0.
int SoftDrawQuadGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                      const GraphRecord* graph, int transparent);
int SoftDrawQuadGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                       const GraphRecord* graph, int transparent);

}  // namespace softrender
