// Stand-ins for the subsystems that are not built yet, each answering as its absence does:
// nothing to start or stop, no graph, no screen surface, no sound device, no socket.
#include "core/neighbour_services.h"

#include "platform/window.h"

// ---------------------------------------------------------------- graphics and screen

namespace {
// The size query and the clip rectangle below both use these two, so the rectangle always covers
// exactly the size reported.
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr int kDefaultScreenBits = 32;
}  // namespace

int InitGraphSystem(QvWindow*) { return 0; }
int TermGraphSystem() { return 0; }
// Fails because there is no graph system to bring back, while the two surface restores below
// succeed, having an empty set to go through.
int RestoreGraphSystem_NoLock() { return -1; }
int RestoreAllGraphSurfaces_NoLock() { return 0; }
int RestoreAllSurfaces2D() { return 0; }
int SetGraphRestoreHandler(void*) { return 0; }
int IsGraphRestoreHandlerSet_NoLock() { return 0; }
int GetNoDirect3DFlag_NoLock() { return 0; }
int ApplyHardwareRenderFlag(int) { return 0; }
int GetMainColorBits_NoLock() { return 0; }
int SetTempPrimaryFlag_NoLock(int) { return 0; }
int GetTempPrimaryFlag_NoLock() { return 0; }
int SetFlipVBlankWait_NoLock(int) { return 0; }
int GetFlipVBlankWait_NoLock() { return 0; }
int GetGdiVisibleMode_NoLock() { return 0; }
int GetDisplayModeChanged_NoLock() { return 0; }
int CheckDirectDrawInUse_NoLock() { return 0; }
// Null is this layer's sign that no display object exists, so a caller has to test the result
// before using it.
void* GetDirectDrawObject_NoLock() { return nullptr; }
int CloseDirectDrawObject() { return 0; }
int ReadScreenColorInfo() { return -1; }
// Either pointer may be null when the caller wants only one of the two values; the result is 0 in
// every case.
int QueryScreenSize_NoLock(int* width, int* height) {
    if (width) *width = kDefaultScreenWidth;
    if (height) *height = kDefaultScreenHeight;
    return 0;
}
// The pointers pass unchecked to the size query, which skips null ones itself; only the depth
// needs its own test here.
int GetScreenSizeAndDepth_NoLock(int* width, int* height, int* bits) {
    QueryScreenSize_NoLock(width, height);
    if (bits) *bits = kDefaultScreenBits;
    return 0;
}
int ApplyScreenMode(int, int, int, int, int) { return -1; }
int CopyBackToFront_NoLock() { return -1; }
int GetDrawTarget_NoLock() { return 0; }
// The target never changes, so choosing one fails and the getter above stays at 0.
int SetDrawTarget_NoLock(int) { return -1; }
int GetMaskEnable_NoLock() { return 0; }
int SetMaskEnable_NoLock(int) { return 0; }
int SetDrawTargetRect_NoLock(const Rect*) { return 0; }
// Gives the whole 640 by 480 area whatever the setter below was passed, since that setter keeps
// nothing.
int GetDrawClipRect_NoLock(Rect* rect) {
    if (rect) *rect = Rect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
    return 0;
}
int SetDrawClipRect_NoLock(const Rect*) { return 0; }
int SetCreateGraphDrawValidFlag_NoLock(int) { return 0; }
// Creation fails with -1 instead of returning a handle, so the delete and draw calls below have no
// valid graph to act on and fail too.
int CreateEmptyGraph_NoLock(int, int, int) { return -1; }
int CreateGraphFromGraphImageDefault_NoLock(const GraphImage*) { return -1; }
int DeleteGraphHandle_NoLock(int) { return -1; }
int SetBlendModeAndParam_NoLock(int, int) { return 0; }
int DrawGraphAt_NoLock(int, int, int, int) { return -1; }
int DrawGraphStretched_NoLock(int, int, int, int, int, int) { return -1; }

// ---------------------------------------------------------------- Direct3D and movies

int RestoreAllSurface3D() { return 0; }
int StartAllGraphMovies() { return 0; }
int PauseAllGraphMovies() { return 0; }
int ReleaseMovieSurfaces() { return 0; }
int RestoreMovieSurfaces() { return 0; }

// ---------------------------------------------------------------- input

int InitInputSystem() { return 0; }
int TermInputSystem() { return 0; }
int ResetCharCodeBuffer() { return 0; }
int DeleteAllKeyInputHandles_NoLock() { return 0; }
int UpdatePadVibrationTimers() { return 0; }
int UpdateKeyInputHandles_NoLock() { return 0; }
// The character is dropped and the caller told so by -1, although the buffer test below never
// reports full.
int PushInputChar_NoLock(int) { return -1; }
int IsInputCharBufferFull_NoLock() { return 0; }
int IsImeReopenRequested_NoLock() { return 0; }
int StartImeReopenSequence_NoLock() { return 0; }
intptr_t HandleImeMessage(uint32_t, uintptr_t, intptr_t) { return 0; }
int SetF10KeyFlag() { return 0; }
int ClearF10KeyFlag() { return 0; }
int SetHookMessageFlag() { return 0; }
int ClearHookMessageFlag() { return 0; }
int ReacquireInputDevices() { return 0; }
int UpdateJoypadForceFeedback() { return 0; }

// ---------------------------------------------------------------- sound and music

int InitSoundSystem() { return -1; }
int EndSoundSystem() { return 0; }
int StopCurrentMusic_NoLock() { return 0; }
int ProcessAllStreamSounds_NoLock() { return 0; }
int PollMusicPlayState_NoLock() { return -1; }
int OnMusicNotify() { return 0; }

// ---------------------------------------------------------------- network and HTTP

int ClearHttpState() { return 0; }
int CloseAllHttpTransfers_NoLock() { return 0; }
int ShutdownNetWork() { return 0; }
int PumpNetWorkMessages_NoLock(int) { return 0; }
int StepAllHttpTransfers() { return 0; }
// The count of 0 agrees with the slot test below, which finds every slot free, and stepping any
// single slot therefore fails.
int GetHttpTransferCount_NoLock() { return 0; }
int IsHttpTransferSlotUsed_NoLock(int) { return 0; }
int StepHttpTransfer(int) { return -1; }
intptr_t DispatchNetWorkEvent(uintptr_t, intptr_t) { return 0; }

// ---------------------------------------------------------------- fonts, console, menus, toolbar

int InitScreenConsole() { return -1; }
int EndScreenConsole() { return 0; }
int IsMenuInUse_NoLock() { return 0; }
int TranslateMenuAccelerator_NoLock(QvWindow*, uint32_t, uintptr_t, intptr_t) { return 0; }
int HandleMenuCommand_NoLock(uintptr_t) { return 0; }
int IsMenuFullScreenAlwaysShown_NoLock() { return 0; }
int UpdateFullScreenMenu() { return 0; }
int TermMenuForShutdown_NoLock() { return 0; }
int IsToolbarInUse_NoLock() { return 0; }
// Zero height means layout sums that include the toolbar come out unchanged.
int GetToolbarHeight() { return 0; }
int HandleToolbarCommand_NoLock(int) { return -1; }
int TermToolbarForShutdown_NoLock() { return 0; }

// ---------------------------------------------------------------- cursor display

namespace {
// Remembers the last state applied, not the platform's own count. It starts as shown, so a first
// request to show returns without calling the platform.
int g_cursorShown = 1;
}  // namespace

// Only a flag of exactly 1 shows the cursor; any other value, such as 2 or -1, hides it.
int SetMouseCursorVisible_NoLock(int flag) {
    int show = flag == 1;
    // Each loop below calls the platform at least once, so without this return a repeated request
    // would push the display count further in the same direction.
    if (show == g_cursorShown) return 0;
    if (show) {
        // ShowCursor moves a counter by one and returns the new value, and the cursor is visible
        // from 0 upwards. From -3 the calls return -2, -1 and 0, and the third ends the loop.
        while (plat::ShowCursor(true) < 0) {
        }
    } else {
        // Hiding needs a count below 0: from 1 the calls return 0 and then -1, which ends the
        // loop.
        while (plat::ShowCursor(false) >= 0) {
        }
    }
    g_cursorShown = show;
    return 0;
}

int IsMouseCursorHidden_NoLock() { return g_cursorShown ? 0 : 1; }
