// The mouse as the engine's core sees it: the cursor's visibility and position in drawing
// coordinates, and the wheel notches counted by the window procedure.
#pragma once

int SetMouseCursorVisible_NoLock(int flag);
// The program's setting: 1 the cursor shows, 0 it is hidden.
int GetMouseVisibleFlag_NoLock();
// Creation's part: the setting is kept first and applied once the window exists; a change of
// mode applies it again.
void KeepMouseCursorSetting(int flag);
int ApplyMouseCursorSetting();
// 1 while the cursor is hidden (its shown state as last applied).
int IsMouseCursorHidden_NoLock();
int GetMouseCursorPos_NoLock(int* x, int* y);
int SetMouseCursorPos_NoLock(int x, int y);
int TakeMouseWheelCount_NoLock();
// The window procedure's part: one wheel message with its signed delta is one notch, up when
// the delta is above 0 and down otherwise, whatever its size.
void CountMouseWheelMessage(int wheelDelta);
// Back to the start values, as the clearing of the engine state block leaves them.
void ResetMouseCursorState();
