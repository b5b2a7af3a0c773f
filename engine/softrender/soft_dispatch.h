// The software renderer's dispatch of graph draws: where a draw lands (the draw target's memory
// image in software rendering), which tile and image body it reads, and the blend graph's
// image. Callers hold the library lock.
#pragma once

#include "QvLib.h"
#include "graphics/graph_table.h"
#include "graphics/mem_img.h"

namespace softrender {

// The current blend graph's image: null without one, for a texture graph, or when its tile,
// body or pixels are missing.
const MEMIMG* GetBlendGraphMemImg();
// The memory image software rendering draws into for the current draw target, moved by the
// program's placement (draws take the placed draw area around it), or null.
MEMIMG* SoftTargetMemImg();

// Whether the 2D roads can draw the graph into the current draw target when that target has an
// alpha channel: not a graph of another colour depth than the target's, nor in a blend mode above
// 4. A refusal writes a log line. Always true for targets without alpha.
bool SoftDrawsOnAlphaTarget(const GraphRecord& graph);

// A graph (its first tile, at the graph's size) or a given 2D tile stretched into the corners
// (ints when intCorners is 1, else float bit patterns, truncated). 0 after drawing; -1 without
// a screen or for an invalid tile, and outside software rendering also for an empty or wholly
// clipped rectangle or a failed bridge.
int SoftDrawStretchGraph(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GraphRecord* graph,
                         int transparent, int intCorners, int tile);
// One 2D tile at (x, y). 0, also when nothing falls inside the draw area; -1 without a screen,
// for an invalid tile or a failed bridge.
int DrawSurface2DTile(int x, int y, int tile, int transparent);

}  // namespace softrender
