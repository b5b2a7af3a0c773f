// The rotated and scaled blit of a whole memory image about a centre point, and the software
// path of rotated graph drawing built on it. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/graph_table.h"
#include "graphics/mem_img.h"

namespace softrender {

// Draws src turned by angle (radians, clockwise on screen) and scaled by scale about (cx, cy)
// of dst; turn mirrors it left to right. blendGraph (8-bit, covering src) or null. Nothing is
// drawn for mismatched or unsupported images, a scale of 0 or without a finite reciprocal, or a
// box outside the draw area. clip, when given, narrows the draw area. Returns 0, or the
// quadrilateral rasteriser's result for the turned form.
int DrawMemImgRotated(MEMIMG* dst, const MEMIMG* src, int cx, int cy, float angle, float scale,
                      int transparent, int turn, const MEMIMG* blendGraph, const Rect* clip = nullptr);
// The destination box such a draw may touch (before clipping): the turned corners' bounding
// box widened by 2 to the left and top and 4 to the right and bottom. False for a scale that
// draws nothing.
bool RotatedDrawBox(int width, int height, int cx, int cy, float angle, float scale, Rect* box);

// The graph's first tile drawn turned and scaled about (x, y) on the draw target. 0, also when
// nothing is drawn; -1 without a screen, for an invalid tile or a refused lock.
int SoftDrawRotatedGraph(float x, float y, double scale, double angle, const GraphRecord* graph,
                         int transparent, int turn);

}  // namespace softrender
