// The rectangle routines used across the engine: one clip routine, corner ordering and size.
// Rectangles are (left, top, right, bottom) with right and bottom exclusive.
#pragma once

#include "QvLib.h"

// Clamps rect into clip; a rectangle wholly outside ends empty on the nearest clip edge, so its
// width and height are never negative. 0.
int ClipRectToRect_NoLock(Rect* rect, const Rect* clip);
// Swaps left and right when left > right, top and bottom when top > bottom. 0.
int OrderRectCorners(Rect* rect);
// Width and height; null outputs are skipped. 0.
int GetRectSize(const Rect* rect, int* width, int* height);
