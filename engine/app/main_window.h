// The main window: its state, its creation at start-up, the way its style, size and place
// follow the window mode, and the small queries about it. The window procedure that serves
// it is in window_procedure.cpp.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "platform/window.h"

constexpr int kCloseStateNormal = 0;
constexpr int kCloseStateShuttingDown = 1;
constexpr int kCloseStateRequested = 4;  // the user asked to close; the window was kept
constexpr int kMaxDroppedFiles = 1000;
constexpr int kDefaultIconId = 32512;
constexpr int kHookDllPathSize = 260;

// Window state that the clearing at start-up empties (the settings are in engine_settings.h).
struct MainWindowState {
    void* moduleInstance;
    uint32_t mainThreadId;
    Rect clientRect;  // screen coordinates, windowed mode
    int desktopWidth;
    int desktopHeight;
    int desktopBits;
    int active;
    int closeState;
    int closePosted;
    int creating;
    int classRegistered;
    int cursorVisible;   // the requested cursor display
    int doubleByteRule;  // 2 the Korean rule, 1 the Shift-JIS rule
    int destroyed;
    int displayChangeSeen;
    int modeChangeInProgress;
    int visibleStyle;  // the style has been applied once; windowed style then shows WS_VISIBLE
    void (*activationCallback)(int active, void* data);
    void* activationData;
    int taskSwitchBlock;
    char hookDllPath[kHookDllPathSize];
    int hookInstalled;  // the task-switch keys are kept from the desktop (a keyboard grab here)
    int dropAccept;
    char* droppedFiles[kMaxDroppedFiles];  // tracked blocks, in drop order
    int droppedFileCount;
    int inactiveImageLoaded;
};

MainWindowState& MainWindow();
void ResetMainWindowState();

// The engine's window procedure (window_procedure.cpp).
intptr_t EngineWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

int SetMainWindowForeground(QvWindow* window, int topmost);
void OnMainWindowMove(intptr_t lParam);
void FreeDroppedFiles_NoLock();
// The engine asks its own window to close at most once.
void PostMainWindowCloseOnce();
// Start-up's part: the program's module and the main thread's id.
void NoteModuleAndMainThread();

// The styles of the current preset, and the window's place and size.
constexpr int kStylePresetCount = 7;
uint32_t MainWindowStyle(int windowed);
uint32_t MainWindowExStyle(int windowed);
// The engine made the window (it was not adopted from the program).
bool HasOwnWindow();
// The screen size the window is built for.
void ScreenSize(int& width, int& height);
// The client rectangle of the main window in screen coordinates.
bool ReadClientRect(Rect& out);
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
int GetMouseVisibleFlag_NoLock();
int GetDoubleByteRule_NoLock();
