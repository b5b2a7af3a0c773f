// Reads of what has been drawn on the current draw target: one pixel's value, a rectangle
// copied into a 2D graph of its size, a rectangle saved as a BMP file; and the stretched copy of
// a rectangle between screens and graphs. Callers hold the library lock.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"

namespace screen {

int GetScreenPixel_NoLock(int x, int y);
int CopyScreenRectToGraph2D(int x1, int y1, int x2, int y2, int graph);
int GrabScreenRectToGraph_NoLock(int x1, int y1, int x2, int y2, int graph, int flag);
int SaveScreenRectAsBmpFile_NoLock(int x1, int y1, int x2, int y2, const char* fileName);
int StretchCopyScreenRect_NoLock(const Rect* source, const Rect* dest, int sourceId, int destId);

// The software scalers on memory images of one pixel type (16-bit 565 or 32-bit XRGB, no
// palette or alpha): 0 after drawing or for a 16-bit size ratio they do not draw, -1 for
// images they do not take or sizes they refuse. Both rectangles are clipped to their images.
int StretchCopyMemImg(MEMIMG* dest, const Rect* destRect, const MEMIMG* source, const Rect* sourceRect);

}  // namespace screen
