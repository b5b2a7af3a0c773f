// Direct pixel access to the screens: the front buffer, the work surface and the back buffer
// locked for a caller (or, in software rendering, their memory images handed out). While any
// screen is locked, the draw state's screen-locked flag makes drawing and graph calls return.
#pragma once

#include "QvLib.h"

namespace screen {

// 0; -2 when the screen is locked already (pointer and pitch handed out again when both are
// asked for); -1 without a screen, for an id that is no screen, or when the lock fails.
// format (may be null) receives the screen's pixel format.
int LockScreenMemory(int id, int* pitch, void** pixels, ColorFormat* format);
// 0; -1 for a screen that is not locked. In software rendering unlocking the front buffer
// shows the whole primary image.
int UnlockScreenMemory(int id);
// Screens locked now (0 to 3).
int ScreenLockCount();

}  // namespace screen
