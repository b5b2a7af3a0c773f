// The 2D drawing paths built on the graph draws: a graph at a point, a map of tiles, and a
// rectangle filled with a scaled tiled graph. Callers hold the library lock.
#pragma once

#include "QvLib.h"
#include "graphics/graph_table.h"

namespace softrender {

// The graph's first tile at (x, y): ints when intCoords is 1, else float bit patterns truncated.
int DrawGraphAtPoint2D(int32_t x, int32_t y, const GraphRecord* graph, int transparent, int intCoords);
// Each cell of a row-major index map, rows pitch entries apart, that holds an index from 0 to
// graphCount - 1 draws the first tile of graphs[index]; other cells (-1 is the empty cell) are
// skipped. The cell size is the first graph's. 0.
int DrawGraphTileMap2D(int x, int y, int columns, int rows, const int* map, int pitch, int graphCount,
                       const GraphRecord* const* graphs, int transparent);
// The rectangle filled with the graph scaled by scale and turned by angle (radians), the grid
// centred on the rectangle and moved by (offsetX, offsetY); a turned grid's tiles are drawn as
// quadrilaterals. 0; -1 for a scale of 0 or less, a graph without size or a grid of more than
// 65536 tiles.
int FillRectWithTiledGraph2D(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                             double angle, const GraphRecord* graph, int transparent);

}  // namespace softrender
