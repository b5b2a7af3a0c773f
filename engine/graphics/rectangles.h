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

// a + b held at the int range's ends: the far edge of a place near them and a size.
int SaturatedSum(int a, int b);
// A transfer of source (a rectangle of a picture of sourceWidth x sourceHeight) to (destX, destY)
// of a destination of destWidth x destHeight: a left or top edge before the picture moves the
// destination on by as much, and the rectangle is cut to what both the picture and the
// destination hold. False when nothing is left or the destination place is negative. Worked out
// in 64 bits, so any int rectangle and place answer.
bool ClipTransferRect(Rect* source, int* destX, int* destY, int sourceWidth, int sourceHeight, int destWidth,
                      int destHeight);
