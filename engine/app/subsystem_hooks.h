// The operations that the window, the message loop and start-up call in the subsystems above
// them (graphs, the screen, input, sound, network, menus, the console). Each subsystem fills
// its own table when start-up registers it; an empty slot answers as the subsystem's absence
// does, so the window layer never includes a folder above its own.
//
// Every table is one list of rows: return type, name, parameters, arguments, and what the
// call gives while the slot is empty. A subsystem sets the slots it owns by name
// (`hooks.InitSoundSystem = &InitSoundSystem;`) and hands the table to its Register call;
// callers go through the `hook::` functions of the same names.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "base/library_lock.h"

// ---------------------------------------------------------------- what an empty slot gives
// The absences that keep a little state: the screen size last asked for, the keys held by
// the window's messages, the menu's hidden flag.
namespace absent {
int QueryScreenSize(int* width, int* height);
int GetScreenSizeAndDepth(int* width, int* height, int* bits);
int GetMainColorBits();
int ChangeScreenMode(int width, int height, int bits, int rate);
int ApplyScreenMode();
int GetDrawClipRect(Rect* rect);
int GetFirstPressedKey();
void NoteHeldKeyMessage(uint32_t message, uintptr_t wParam);
int SetMenuHidden(int hidden);
int GetMenuHidden();
}  // namespace absent

// ---------------------------------------------------------------- graphs and drawing
// Fonts fill the last three: the graphics start makes the default font, the end deletes every
// font, the restore makes every font again under its old handle. A graph about to be deleted
// is forgotten as the draw target (the front buffer takes its place).
#define QV_GRAPH_HOOKS(X)                                                                                  \
    X(int, InitGraphSystem, (QvWindow * window), (window), 0)                                              \
    X(int, TermGraphSystem, (), (), 0)                                                                     \
    X(int, RestoreGraphSystem_NoLock, (), (), -1)                                                          \
    X(int, RestoreAllGraphSurfaces_NoLock, (), (), 0)                                                      \
    X(int, RestoreAllSurfaces2D, (), (), 0)                                                                \
    X(int, SetGraphRestoreHandler, (void* handler), (handler), 0)                                          \
    X(int, IsGraphRestoreHandlerSet_NoLock, (), (), 0)                                                     \
    X(GraphRestoreHandlerFn, TakeOwedGraphRestoreHandler_NoLock, (), (), nullptr)                          \
    X(int, GetNoDirect3DFlag_NoLock, (), (), 0)                                                            \
    X(int, ApplyHardwareRenderFlag, (int flag), (flag), 0)                                                 \
    X(int, GetDrawTarget_NoLock, (), (), 0)                                                                \
    X(int, SetDrawTarget_NoLock, (int target), (target), -1)                                               \
    X(int, ForgetDrawTarget_NoLock, (int graph), (graph), 0)                                               \
    X(int, GetMaskEnable_NoLock, (), (), 0)                                                                \
    X(int, SetMaskEnable_NoLock, (int flag), (flag), 0)                                                    \
    X(int, SetDrawTargetRect_NoLock, (const Rect* rect), (rect), 0)                                        \
    X(int, GetDrawClipRect_NoLock, (Rect * rect), (rect), absent::GetDrawClipRect(rect))                   \
    X(int, SetDrawClipRect_NoLock, (const Rect* rect), (rect), 0)                                          \
    X(int, SetCreateGraphDrawValidFlag_NoLock, (int flag), (flag), 0)                                      \
    X(int, CreateEmptyGraph_NoLock, (int width, int height, int alpha), (width, height, alpha), -1)        \
    X(int, CreateGraphFromGraphImageDefault_NoLock, (const GraphImage* image), (image), -1)                \
    X(int, DeleteGraphHandle_NoLock, (int graph), (graph), -1)                                             \
    X(int, SetBlendModeAndParam_NoLock, (int mode, int param), (mode, param), 0)                           \
    X(int, DrawGraphAt_NoLock, (int x, int y, int graph, int transparent), (x, y, graph, transparent), -1) \
    X(int, DrawGraphStretched_NoLock, (int x1, int y1, int x2, int y2, int graph, int transparent),        \
      (x1, y1, x2, y2, graph, transparent), -1)                                                            \
    X(int, RestoreAllSurface3D, (), (), 0)                                                                 \
    X(int, StartFontSystem_NoLock, (), (), 0)                                                              \
    X(int, DeleteAllFontsWithDefault, (), (), 0)                                                           \
    X(int, RecreateAllFontHandles, (), (), 0)

// ---------------------------------------------------------------- the screen
// Without a screen the size asked for is recorded and read back by the queries (a program's
// window is adopted at its client size), and a mode is rebuilt at once.
#define QV_SCREEN_HOOKS(X)                                                                            \
    X(int, GetMainColorBits_NoLock, (), (), absent::GetMainColorBits())                               \
    X(int, SetTempPrimaryFlag_NoLock, (int flag), (flag), 0)                                          \
    X(int, GetTempPrimaryFlag_NoLock, (), (), 0)                                                      \
    X(int, GetFrontBufferPlacement_NoLock, (Rect * out), (out), -1)                                   \
    X(int, SetFlipVBlankWait_NoLock, (int flag), (flag), 0)                                           \
    X(int, GetFlipVBlankWait_NoLock, (), (), 0)                                                       \
    X(int, DefaultFlipVBlankWait_NoLock, (), (), 0)                                                   \
    X(int, GetGdiVisibleMode_NoLock, (), (), 0)                                                       \
    X(int, SetGdiVisibleMode_NoLock, (int mode), (mode), 0)                                           \
    X(int, GetDisplayModeChanged_NoLock, (), (), 0)                                                   \
    X(int, CheckScreenSurfacesLost_NoLock, (), (), 0)                                                 \
    X(void*, GetDirectDrawObject_NoLock, (), (), nullptr)                                             \
    X(int, ReadScreenColorInfo, (), (), -1)                                                           \
    X(int, QueryScreenSize_NoLock, (int* width, int* height), (width, height),                        \
      absent::QueryScreenSize(width, height))                                                         \
    X(int, GetScreenSizeAndDepth_NoLock, (int* width, int* height, int* bits), (width, height, bits), \
      absent::GetScreenSizeAndDepth(width, height, bits))                                             \
    X(int, ApplyScreenMode, (int width, int height, int bits, int force, int rate),                   \
      (width, height, bits, force, rate), absent::ApplyScreenMode())                                  \
    X(int, PauseBeforeWindowModeChange_NoLock, (), (), 0)                                             \
    X(int, ForgetModeChangePause_NoLock, (), (), 0)                                                   \
    X(int, ChangeScreenMode_NoLock, (int width, int height, int bits, int rate),                      \
      (width, height, bits, rate), absent::ChangeScreenMode(width, height, bits, rate))               \
    X(int, CopyBackToFront_NoLock, (), (), -1)                                                        \
    X(int, TempPrimaryTimerProc, (), (), 0)
// The window timer that copies the temporary primary to the display (17 ms, re-armed by the
// screen); the window procedure hands its ticks to TempPrimaryTimerProc.
constexpr uint32_t kTempPrimaryTimerId = 0x7FFF;

// ---------------------------------------------------------------- movies
// No movies: a file that is no picture opens as none, and no graph has a movie to close or pull.
// CopyGraphMovieFrameARGB8 fills a graph-sized buffer with the movie's current frame (-1: none).
// OpenMovieToGraph opens the file with the lock given up when asked (a program's load).
#define QV_MOVIE_HOOKS(X)                                                                \
    X(int, StartAllGraphMovies, (), (), 0)                                               \
    X(int, PauseAllGraphMovies, (), (), 0)                                               \
    X(int, ReleaseMovieSurfaces, (), (), 0)                                              \
    X(int, RestoreMovieSurfaces, (), (), 0)                                              \
    X(int, OpenMovieToGraph,                                                             \
      (const char* fileName, int* width, int* height, int surfaceMode, DecodeLock lock), \
      (fileName, width, height, surfaceMode, lock), -1)                                  \
    X(int, CloseMovieOfGraph, (int graph), (graph), 0)                                   \
    X(int, CloseMovie, (int movie), (movie), 0)                                          \
    X(int, UpdateMovieFrame, (int graph, int forced), (graph, forced), 0)                \
    X(int, GetMovieSurfaceMode, (int movie), (movie), -1)                                \
    X(int, CopyGraphMovieFrameARGB8, (int graph, uint32_t* pixels), (graph, pixels), -1)

// ---------------------------------------------------------------- input
// No input devices: starting input succeeds with nothing to read; typed characters have
// nowhere to go (-1, as for a full ring); the window's key and button messages tell which
// keys are held. The drawing of key-input lines (filled from its own folder) puts its colours,
// font and blink back with the reset of the character buffer.
#define QV_INPUT_HOOKS(X)                                                                \
    X(int, InitInputSystem, (), (), 0)                                                   \
    X(int, TermInputSystem, (), (), 0)                                                   \
    X(int, ResetCharCodeBuffer, (), (), 0)                                               \
    X(int, DeleteAllKeyInputHandles_NoLock, (), (), 0)                                   \
    X(int, EndInputMethodState_NoLock, (), (), 0)                                        \
    X(int, UpdatePadVibrationTimers, (), (), 0)                                          \
    X(int, UpdateKeyInputHandles_NoLock, (), (), 0)                                      \
    X(int, PushInputChar_NoLock, (int byte), (byte), -1)                                 \
    X(int, IsInputCharBufferFull_NoLock, (), (), 0)                                      \
    X(int, IsImeReopenRequested_NoLock, (), (), 0)                                       \
    X(int, StartImeReopenSequence_NoLock, (), (), 0)                                     \
    X(intptr_t, HandleImeMessage, (uint32_t message, uintptr_t wParam, intptr_t lParam), \
      (message, wParam, lParam), 0)                                                      \
    X(int, SetF10KeyFlag, (), (), 0)                                                     \
    X(int, ClearF10KeyFlag, (), (), 0)                                                   \
    X(int, SetHookMessageFlag, (), (), 0)                                                \
    X(int, ClearHookMessageFlag, (), (), 0)                                              \
    X(int, ReacquireInputDevices, (), (), 0)                                             \
    X(int, UpdateJoypadForceFeedback, (), (), 0)                                         \
    X(int, GetFirstPressedKey_NoLock, (), (), absent::GetFirstPressedKey())              \
    X(int, ForgetConsumedPresses_NoLock, (), (), 0)                                      \
    X(void, NoteHeldKeyMessage, (uint32_t message, uintptr_t wParam), (message, wParam), \
      absent::NoteHeldKeyMessage(message, wParam))                                       \
    X(int, ResetKeyInputDrawing_NoLock, (), (), 0)

// ---------------------------------------------------------------- sound and music
// No sound device: starting sound fails (-1), which start-up ignores.
#define QV_SOUND_HOOKS(X)                            \
    X(int, InitSoundSystem, (), (), -1)              \
    X(int, EndSoundSystem, (), (), 0)                \
    X(int, StopCurrentMusic_NoLock, (), (), 0)       \
    X(int, ProcessAllStreamSounds_NoLock, (), (), 0) \
    X(int, PollMusicPlayState_NoLock, (), (), -1)    \
    X(int, OnMusicNotify, (int device), (device), 0)

// ---------------------------------------------------------------- network and HTTP
// No sockets and no transfers.
constexpr int kHttpTransferSlots = 100;
#define QV_NETWORK_HOOKS(X)                                      \
    X(int, ClearHttpState, (), (), 0)                            \
    X(int, CloseAllHttpTransfers_NoLock, (), (), 0)              \
    X(int, ShutdownNetWork, (), (), 0)                           \
    X(int, PumpNetWorkMessages_NoLock, (int flag), (flag), 0)    \
    X(int, StepAllHttpTransfers, (), (), 0)                      \
    X(int, GetHttpTransferCount_NoLock, (), (), 0)               \
    X(int, IsHttpTransferSlotUsed_NoLock, (int slot), (slot), 0) \
    X(int, StepHttpTransfer, (int slot), (slot), -1)             \
    X(intptr_t, DispatchNetWorkEvent, (uintptr_t wParam, intptr_t lParam), (wParam, lParam), 0)

// ---------------------------------------------------------------- menus and the toolbar
// No menu: nothing is in use, no accelerator matches, no command has a handler; no toolbar:
// height 0, no button answers a command. A new main window gets the menu made before it.
#define QV_MENU_HOOKS(X)                                                                            \
    X(int, IsMenuInUse_NoLock, (), (), 0)                                                           \
    X(int, OnMainWindowCreated_NoLock, (QvWindow * window), (window), 0)                            \
    X(int, TranslateMenuAccelerator_NoLock,                                                         \
      (QvWindow * window, uint32_t message, uintptr_t wParam, intptr_t lParam, uint32_t modifiers), \
      (window, message, wParam, lParam, modifiers), 0)                                              \
    X(int, HandleMenuCommand_NoLock, (uintptr_t wParam), (wParam), 0)                               \
    X(int, IsMenuFullScreenAlwaysShown_NoLock, (), (), 0)                                           \
    X(int, TermMenuForShutdown_NoLock, (), (), 0)                                                   \
    X(int, ShouldShowMenuBar_NoLock, (), (), 0)                                                     \
    X(int, SetMenuHidden_NoLock, (int hidden), (hidden), absent::SetMenuHidden(hidden))             \
    X(int, GetMenuHidden_NoLock, (), (), absent::GetMenuHidden())                                   \
    X(int, GetMenuBarState_NoLock, (), (), 0)                                                       \
    X(int, SetMenuBarAttached_NoLock, (int attach), (attach), 0)                                    \
    X(int, SetMouseNearTopFlag_NoLock, (int flag), (flag), 0)                                       \
    X(int, IsToolbarInUse_NoLock, (), (), 0)                                                        \
    X(int, GetToolbarHeight, (), (), 0)                                                             \
    X(int, HandleToolbarCommand_NoLock, (int id), (id), -1)                                         \
    X(int, TermToolbarForShutdown_NoLock, (), (), 0)

// ---------------------------------------------------------------- the on-screen console
#define QV_CONSOLE_HOOKS(X)               \
    X(int, InitScreenConsole, (), (), -1) \
    X(int, EndScreenConsole, (), (), 0)

// ---------------------------------------------------------------- the tables
#define QV_HOOK_FIELD(ret, name, params, args, absentValue) ret(*name) params;
#define QV_HOOK_CALL_DECL(ret, name, params, args, absentValue) ret name params;
#define QV_HOOK_TABLES(X)        \
    X(Graph, QV_GRAPH_HOOKS)     \
    X(Screen, QV_SCREEN_HOOKS)   \
    X(Movie, QV_MOVIE_HOOKS)     \
    X(Input, QV_INPUT_HOOKS)     \
    X(Sound, QV_SOUND_HOOKS)     \
    X(Network, QV_NETWORK_HOOKS) \
    X(Menu, QV_MENU_HOOKS)       \
    X(Console, QV_CONSOLE_HOOKS)

// struct GraphHooks {...}; void RegisterGraphHooks(const GraphHooks&); ... Registering fills
// the slots the given table sets and leaves the others, so several folders may share one
// table (graph handles and draw settings both fill GraphHooks); Forget empties the table.
#define QV_HOOK_TABLE_DECL(Subject, ROWS)                       \
    struct Subject##Hooks {                                     \
        ROWS(QV_HOOK_FIELD)                                     \
    };                                                          \
    void Register##Subject##Hooks(const Subject##Hooks& hooks); \
    void Forget##Subject##Hooks();
QV_HOOK_TABLES(QV_HOOK_TABLE_DECL)
#undef QV_HOOK_TABLE_DECL

// hook::Name(...) calls the registered operation, or gives the absence.
namespace hook {
#define QV_HOOK_TABLE_CALLS(Subject, ROWS) ROWS(QV_HOOK_CALL_DECL)
QV_HOOK_TABLES(QV_HOOK_TABLE_CALLS)
#undef QV_HOOK_TABLE_CALLS
}  // namespace hook
