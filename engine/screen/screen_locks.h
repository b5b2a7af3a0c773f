// Direct pixel access to the screens: the front buffer, the work surface and the back buffer
// locked for a caller (or, in software rendering, their memory images handed out). While any
// screen is locked, the draw state's screen-locked flag makes drawing and graph calls return.
#pragma once

#include "QvLib.h"

namespace screen {

// 0; -2 when the screen is locked already (pointer and pitch handed out again when both are
// asked for); -1 without a screen, for an id that is no screen, or when the lock fails.
// format (may be null) receives the screen's pixel format. Any other id is a 2D tile handle:
// its body is locked and the pixels handed out start at the tile's corner (-1 for a bad handle).
int LockScreenMemory(int id, int* pitch, void** pixels, ColorFormat* format);
// 0; -1 for a screen that is not locked. In software rendering unlocking the front buffer
// shows the whole primary image.
int UnlockScreenMemory(int id);
// A screen id, or every tile of a graph in order (pitch and pixels of the first tile); -2 when
// any tile was locked already; -1 for a bad handle or when any tile fails, with every tile
// locked before it unlocked again.
int LockScreenOrGraph2D(int target, int* pitch, void** pixels, ColorFormat* format);
int UnlockScreenOrGraph2D(int target);

// The pixel format graphs are made in: 24-bit RGB on a palette screen, else the screen's own,
// or in software rendering the memory-image format of the requested depth when the screen's
// differs. The second argument is not read. 0.
int GetSurface2DColorFormat(ColorFormat* format, int unused);

// Screens locked now (0 to 3).
int ScreenLockCount();
// Unlocks every screen the program still holds, as the screens are about to go: the end of
// the screen must not be refused by a lock nobody will undo.
void ReleaseScreenLocks();

}  // namespace screen
