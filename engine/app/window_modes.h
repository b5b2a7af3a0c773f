// Window modes and styles: the settings that decide how the main window shows the screen
// (windowed at a scale or full screen, style preset, sizing, place, visibility, a program's
// own window) and the menu bar's visibility in both modes. Applying a mode's style and size is
// in main_window.cpp.
#pragma once

#include "QvLib.h"

int SetWindowModeSwitchable_NoLock(int flag, void (*callback)(void* data), void* data);
int SetWindowStylePreset_NoLock(int preset);
int SetWindowSizable_NoLock(int flag);
int GetWindowSizableFlag_NoLock();
int SetWindowScale_NoLock(double scale);
double GetWindowScale_NoLock();
int SetWindowFixedPosition_NoLock(int x, int y);
int SetWindowVisible_NoLock(int flag);
int AdoptProgramWindow_NoLock(QvWindow* window);
int SetUserWindowMessageFlag_NoLock(int flag);
int SetMenuBarVisible_NoLock(int flag);
// The message loop's part in full-screen mode: the menu bar shows while the mouse is near the
// top of the screen.
int UpdateFullScreenMenu();
// How near the top of the screen the mouse brings the full-screen menu bar.
constexpr int kFullScreenMenuReach = 60;

// Mode application, used by creation, the window procedure and the mode switch.
int ApplyWindowStyle();
// While the player's switch is allowed the engine's window takes Alt+Enter for itself: its Enter
// reaches no key read of the program's.
void ApplyAltEnterToMainWindow();
int FitMainWindowToScreen();
void SetWindowModeFlag(int flag);
// The mode switch up to the display's answer: 0 when nothing more is to be done (result in
// *result), 1 when the caller waits for the display to report the new mode (*result the
// screen's answer, -1 when it failed and nothing will be reported).
int StartWindowModeChange_NoLock(int flag, int* result);
