// The main window: its record (kept in main_window.cpp and reached through the functions
// below), its style presets, its place on the desktop, and the small queries about it. The window procedure
// that serves it is in window_procedure.cpp.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "platform/window/window.h"

constexpr int kDefaultIconId = 32512;

// Start-up's part: everything of the record back to its start value, with the clearing.
void ResetMainWindowState();
// Start-up's part: the program's module and the main thread's id, then the desktop's mode.
void NoteModuleAndMainThread();
void NoteDesktopMode();
bool IsMainThread();
// Creation's part: 2 the Korean double-byte rule, 1 the Shift-JIS rule, by the code page.
void NoteDoubleByteRule();

// Creation: the class is registered once, and the window is being made until creation ends
// (activation changes are not acted on meanwhile). Once made it is active and not closing.
bool RegisterMainWindowClass();
bool IsMainWindowClassRegistered();
void UnregisterMainWindowClass();
void BeginMainWindowCreation();
void EndMainWindowCreation();
bool IsMainWindowBeingCreated();
void NoteMainWindowOpened();
void NoteMainWindowDestroyed();

// Whether the window is active, as the window procedure and the message loop learn it.
int IsMainWindowActive();
void SetMainWindowActive(int active);

// Closing: shut-down has begun (the window is then destroyed whatever the close setting), or
// the user asked to close a window that is kept.
void BeginMainWindowShutDown();
bool IsMainWindowShuttingDown();
void NoteMainWindowCloseRequest();

// The client rectangle in screen coordinates: read back from the window after a change of
// place or size, or set to the screen in full-screen mode.
Rect MainWindowClientRect();
void RefreshMainWindowClientRect();
void SetMainWindowClientRect(const Rect& rect);

// A mode change in progress: the window's own moves and display reports are not followed
// meanwhile, and the switch waits until the display reports the new mode.
void BeginModeChange();
void EndModeChange();
bool IsModeChangeInProgress();
void NoteDisplayChange();
void ForgetDisplayChange();
bool IsDisplayChangeSeen();

// Once the style has been applied, the windowed style shows the window as visible.
bool WindowedStyleShowsVisible();
void LetWindowedStyleShowVisible();

// The engine's window procedure (window_procedure.cpp).
intptr_t EngineWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

int SetMainWindowForeground(QvWindow* window, int topmost);
void OnMainWindowMove(intptr_t lParam);
// The engine asks its own window to close at most once.
void PostMainWindowCloseOnce();
// Marks the engine's close request as posted (1) or not (0) without posting it.
void SetMainWindowClosePosted(int posted);

// The styles of the current preset, and the window's place and size.
constexpr int kStylePresetCount = 7;
uint32_t MainWindowStyle(int windowed);
uint32_t MainWindowExStyle(int windowed);
// The engine made the window (it was not adopted from the program).
bool HasOwnWindow();
// The screen size the window is built for.
void ScreenSize(int& width, int& height);
// How far off the desktop a fixed window corner may lie: the corner is brought within it when it
// is set, so the window's far edges stay coordinates whatever size it is rebuilt at.
constexpr int kWindowPlaceLimit = 1 << 24;
// The outer rectangle for a client size centred on the desktop, or at the fixed position.
plat::Rect PlaceWindow(int clientWidth, int clientHeight, uint32_t style, uint32_t exStyle, int desktopWidth,
                       int desktopHeight);
// How long a mode change waits for the display to report the new mode.
constexpr int kDisplayChangeWaitMs = 3000;

// Bodies of the window queries.
QvWindow* GetMainWindowHwnd_NoLock();
int IsWindowedMode_NoLock();
int IsApplicationActive_NoLock();
int QueryWindowActiveFlag_NoLock();
int IsWindowClosePosted_NoLock();
int CheckWindowCloseRequest_NoLock(int reset);
int GetDesktopMode_NoLock(int* width, int* height, int* bits);
int GetDrawClientRect_NoLock(Rect* rect);
void* GetModuleInstanceHandle_NoLock();
int GetDoubleByteRule_NoLock();
