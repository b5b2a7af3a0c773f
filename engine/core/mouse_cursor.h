// The mouse as the engine's core sees it: the cursor's visibility and position in drawing
// coordinates, and the wheel notches counted by the window procedure.
#pragma once

int TakeMouseWheelCount_NoLock();
// The window procedure's part: one wheel message with its signed delta is one notch, up when
// the delta is above 0 and down otherwise, whatever its size.
void CountMouseWheelMessage(int wheelDelta);
// Back to zero, as the clearing of the engine state block leaves it.
void ResetMouseCursorState();
