// What start-up, shut-down, the window procedure and the message loop call in subsystems that
// are not built yet. Each stands in with what that subsystem's absence gives (no screen, no 3D
// device, no sound device, no network, no graphs); the subsystem replaces its entries here
// with the real ones when it lands.
#pragma once

#include <cstdint>

#include "QvLib.h"

// ---------------------------------------------------------------- graphics and screen
// No graph can be made or drawn and no screen exists: graph calls fail (-1) and screen
// queries give the defaults of a screen that was never set (640 by 480).
int InitGraphSystem(QvWindow* window);
int TermGraphSystem();
int RestoreGraphSystem_NoLock();
int RestoreAllGraphSurfaces_NoLock();
int RestoreAllSurfaces2D();
int SetGraphRestoreHandler(void* handler);
int IsGraphRestoreHandlerSet_NoLock();
int GetNoDirect3DFlag_NoLock();
int ApplyHardwareRenderFlag(int flag);
int GetMainColorBits_NoLock();
int SetTempPrimaryFlag_NoLock(int flag);
int GetTempPrimaryFlag_NoLock();
int SetFlipVBlankWait_NoLock(int flag);
int GetFlipVBlankWait_NoLock();
int GetGdiVisibleMode_NoLock();
int SetGdiVisibleMode_NoLock(int mode);
int GetDisplayModeChanged_NoLock();
int CheckDirectDrawInUse_NoLock();
void* GetDirectDrawObject_NoLock();
int CloseDirectDrawObject();
int ReadScreenColorInfo();
int QueryScreenSize_NoLock(int* width, int* height);
int GetScreenSizeAndDepth_NoLock(int* width, int* height, int* bits);
int ApplyScreenMode(int width, int height, int bits, int force, int rate);
int CopyBackToFront_NoLock();
int GetDrawTarget_NoLock();
int SetDrawTarget_NoLock(int target);
int GetMaskEnable_NoLock();
int SetMaskEnable_NoLock(int flag);
int SetDrawTargetRect_NoLock(const Rect* rect);
int GetDrawClipRect_NoLock(Rect* rect);
int SetDrawClipRect_NoLock(const Rect* rect);
int SetCreateGraphDrawValidFlag_NoLock(int flag);
int CreateEmptyGraph_NoLock(int width, int height, int alpha);
int CreateGraphFromGraphImageDefault_NoLock(const GraphImage* image);
int DeleteGraphHandle_NoLock(int graph);
int SetBlendModeAndParam_NoLock(int mode, int param);
int DrawGraphAt_NoLock(int x, int y, int graph, int transparent);
int DrawGraphStretched_NoLock(int x1, int y1, int x2, int y2, int graph, int transparent);

// ---------------------------------------------------------------- Direct3D and movies
int RestoreAllSurface3D();
int StartAllGraphMovies();
int PauseAllGraphMovies();
int ReleaseMovieSurfaces();
int RestoreMovieSurfaces();

// ---------------------------------------------------------------- input
// No input devices: starting input succeeds with nothing to read; typed characters have
// nowhere to go (-1, as for a full ring).
int InitInputSystem();
int TermInputSystem();
int ResetCharCodeBuffer();
int DeleteAllKeyInputHandles_NoLock();
int UpdatePadVibrationTimers();
int UpdateKeyInputHandles_NoLock();
int PushInputChar_NoLock(int byte);
int IsInputCharBufferFull_NoLock();
int IsImeReopenRequested_NoLock();
int StartImeReopenSequence_NoLock();
intptr_t HandleImeMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
int SetF10KeyFlag();
int ClearF10KeyFlag();
int SetHookMessageFlag();
int ClearHookMessageFlag();
int ReacquireInputDevices();
int UpdateJoypadForceFeedback();

// ---------------------------------------------------------------- sound and music
// No sound device: starting sound fails (-1), which start-up ignores.
int InitSoundSystem();
int EndSoundSystem();
int StopCurrentMusic_NoLock();
int ProcessAllStreamSounds_NoLock();
int PollMusicPlayState_NoLock();
int OnMusicNotify();

// ---------------------------------------------------------------- network and HTTP
// No sockets and no transfers.
int ClearHttpState();
int CloseAllHttpTransfers_NoLock();
int ShutdownNetWork();
int PumpNetWorkMessages_NoLock(int flag);
int StepAllHttpTransfers();
int GetHttpTransferCount_NoLock();
int IsHttpTransferSlotUsed_NoLock(int slot);
int StepHttpTransfer(int slot);
intptr_t DispatchNetWorkEvent(uintptr_t wParam, intptr_t lParam);
constexpr int kHttpTransferSlots = 100;

// ---------------------------------------------------------------- fonts, console, menus, toolbar
int InitScreenConsole();
int EndScreenConsole();
// No menu: nothing is in use, no accelerator matches, no command has a handler.
int IsMenuInUse_NoLock();
int TranslateMenuAccelerator_NoLock(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int HandleMenuCommand_NoLock(uintptr_t wParam);
int IsMenuFullScreenAlwaysShown_NoLock();
int TermMenuForShutdown_NoLock();
// No toolbar: height 0, no button answers a command.
int IsToolbarInUse_NoLock();
int GetToolbarHeight();
int HandleToolbarCommand_NoLock(int id);
int TermToolbarForShutdown_NoLock();

// ---------------------------------------------------------------- screen size, held keys and the menu bar
// Screen: the size asked for is recorded and read back by the screen queries (a program's
// window is adopted at its client size).
int ChangeScreenMode_NoLock(int width, int height, int bits, int rate);
// Input: the first key, pad button or mouse button held down, 0 when none. Until the input
// devices exist, the window's key and button messages tell which are held.
int GetFirstPressedKey_NoLock();
void NoteHeldKeyMessage(uint32_t message, uintptr_t wParam);
// Menus: whether the bar should be attached now (none is: there is no menu), the program's
// hidden flag, the attached state and attaching it, and the mouse-near-top flag of the
// full-screen bar.
int ShouldShowMenuBar_NoLock();
int SetMenuHidden_NoLock(int hidden);
int GetMenuHidden_NoLock();
int GetMenuBarState_NoLock();
int SetMenuBarAttached_NoLock(int attach);
int SetMouseNearTopFlag_NoLock(int flag);
