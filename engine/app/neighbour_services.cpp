// Stand-ins for the subsystems that are not built yet, each answering as its absence does:
// nothing to start or stop, no graph, no screen surface, no sound device, no socket.
#include "app/neighbour_services.h"

#include <algorithm>
#include <iterator>

#include "app/engine_settings.h"
#include "platform/window.h"

// ---------------------------------------------------------------- graphics and screen

namespace {
// Answers engine calls with fixed results, so callers can run their usual sequences with no device
// behind them. Steps that have nothing to do mostly report 0, while calls that would have to yield
// a graph, a drawing or a device report -1. A little state is real: the screen size and colour
// depth that ChangeScreenMode_NoLock records for the queries, the held-key table fed by window
// messages, and the menu's hidden flag. These are plain globals, and no function here takes a lock
// around them.
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr int kDefaultScreenBits = 32;
// The screen size last asked for; nothing is built from it.
int g_screenWidth = kDefaultScreenWidth;
int g_screenHeight = kDefaultScreenHeight;
}  // namespace

int InitGraphSystem(QvWindow*) {
    return 0;
}
int TermGraphSystem() {
    return 0;
}
// Fails, unlike the surface restores below, which report 0 because there are no surfaces to bring
// back.
int RestoreGraphSystem_NoLock() {
    return -1;
}
int RestoreAllGraphSurfaces_NoLock() {
    return 0;
}
int RestoreAllSurfaces2D() {
    return 0;
}
// The handler is dropped rather than stored, which is why IsGraphRestoreHandlerSet_NoLock keeps
// answering 0.
int SetGraphRestoreHandler(void*) {
    return 0;
}
int IsGraphRestoreHandlerSet_NoLock() {
    return 0;
}
int GetNoDirect3DFlag_NoLock() {
    return 0;
}
int ApplyHardwareRenderFlag(int) {
    return 0;
}
namespace {
// Set by ChangeScreenMode_NoLock and returned by GetMainColorBits_NoLock;
// GetScreenSizeAndDepth_NoLock reports kDefaultScreenBits instead.
int g_requestedColorBits = 0;  // 0 until a screen mode names a depth
}  // namespace
int GetMainColorBits_NoLock() {
    return g_requestedColorBits;
}
int SetTempPrimaryFlag_NoLock(int) {
    return 0;
}
int GetTempPrimaryFlag_NoLock() {
    return 0;
}
int SetFlipVBlankWait_NoLock(int) {
    return 0;
}
int GetFlipVBlankWait_NoLock() {
    return 0;
}
int GetGdiVisibleMode_NoLock() {
    return 0;
}
int SetGdiVisibleMode_NoLock(int) {
    return 0;
}
int GetDisplayModeChanged_NoLock() {
    return 0;
}
int CheckDirectDrawInUse_NoLock() {
    return 0;
}
void* GetDirectDrawObject_NoLock() {
    return nullptr;
}
int CloseDirectDrawObject() {
    return 0;
}
int ReadScreenColorInfo() {
    return -1;
}
// Either pointer may be null, so a caller can ask for one dimension alone. The answer is the last
// size ChangeScreenMode_NoLock accepted, or 640 by 480 before that.
int QueryScreenSize_NoLock(int* width, int* height) {
    if (width) *width = g_screenWidth;
    if (height) *height = g_screenHeight;
    return 0;
}
int GetScreenSizeAndDepth_NoLock(int* width, int* height, int* bits) {
    QueryScreenSize_NoLock(width, height);
    if (bits) *bits = kDefaultScreenBits;
    return 0;
}
// Without a screen a mode is rebuilt at once; the display reports it as a new mode would.
int ApplyScreenMode(int, int, int, int, int) {
    // The arguments are ignored: the message carries the size already recorded, so
    // ChangeScreenMode_NoLock has to run first for a new size to be reported. Width goes in the
    // low 16 bits and height in the high 16, so 640 by 480 travels as 0x01E00280. With no main
    // window nothing is posted, and a caller waiting for the message would not get one.
    if (QvWindow* window = Settings().mainWindow)
        plat::PostMessage(
            window, plat::kMsgDisplayChange, kDefaultScreenBits,
            plat::LParam(uint32_t(g_screenWidth & 0xFFFF) | (uint32_t(g_screenHeight & 0xFFFF) << 16)));
    return 0;
}
int CopyBackToFront_NoLock() {
    return -1;
}
int GetDrawTarget_NoLock() {
    return 0;
}
int SetDrawTarget_NoLock(int) {
    return -1;
}
int GetMaskEnable_NoLock() {
    return 0;
}
int SetMaskEnable_NoLock(int) {
    return 0;
}
int SetDrawTargetRect_NoLock(const Rect*) {
    return 0;
}
// Reports the default area even after another screen size was recorded, since
// SetDrawClipRect_NoLock keeps nothing.
int GetDrawClipRect_NoLock(Rect* rect) {
    if (rect) *rect = Rect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
    return 0;
}
int SetDrawClipRect_NoLock(const Rect*) {
    return 0;
}
int SetCreateGraphDrawValidFlag_NoLock(int) {
    return 0;
}
// Creation fails here and from an image alike, so no valid graph handle exists; deleting or
// drawing a graph therefore refuses whatever number it is given.
int CreateEmptyGraph_NoLock(int, int, int) {
    return -1;
}
int CreateGraphFromGraphImageDefault_NoLock(const GraphImage*) {
    return -1;
}
int DeleteGraphHandle_NoLock(int) {
    return -1;
}
int SetBlendModeAndParam_NoLock(int, int) {
    return 0;
}
int DrawGraphAt_NoLock(int, int, int, int) {
    return -1;
}
int DrawGraphStretched_NoLock(int, int, int, int, int, int) {
    return -1;
}

// ---------------------------------------------------------------- Direct3D and movies

int RestoreAllSurface3D() {
    return 0;
}
int StartAllGraphMovies() {
    return 0;
}
int PauseAllGraphMovies() {
    return 0;
}
int ReleaseMovieSurfaces() {
    return 0;
}
int RestoreMovieSurfaces() {
    return 0;
}

// ---------------------------------------------------------------- input

int InitInputSystem() {
    return 0;
}
int TermInputSystem() {
    return 0;
}
int ResetCharCodeBuffer() {
    return 0;
}
int DeleteAllKeyInputHandles_NoLock() {
    return 0;
}
int UpdatePadVibrationTimers() {
    return 0;
}
int UpdateKeyInputHandles_NoLock() {
    return 0;
}
int PushInputChar_NoLock(int) {
    return -1;
}
int IsInputCharBufferFull_NoLock() {
    return 0;
}
int IsImeReopenRequested_NoLock() {
    return 0;
}
int StartImeReopenSequence_NoLock() {
    return 0;
}
intptr_t HandleImeMessage(uint32_t, uintptr_t, intptr_t) {
    return 0;
}
int SetF10KeyFlag() {
    return 0;
}
int ClearF10KeyFlag() {
    return 0;
}
int SetHookMessageFlag() {
    return 0;
}
int ClearHookMessageFlag() {
    return 0;
}
int ReacquireInputDevices() {
    return 0;
}
int UpdateJoypadForceFeedback() {
    return 0;
}

// ---------------------------------------------------------------- sound and music

int InitSoundSystem() {
    return -1;
}
int EndSoundSystem() {
    return 0;
}
int StopCurrentMusic_NoLock() {
    return 0;
}
int ProcessAllStreamSounds_NoLock() {
    return 0;
}
int PollMusicPlayState_NoLock() {
    return -1;
}
int OnMusicNotify() {
    return 0;
}

// ---------------------------------------------------------------- network and HTTP

int ClearHttpState() {
    return 0;
}
int CloseAllHttpTransfers_NoLock() {
    return 0;
}
int ShutdownNetWork() {
    return 0;
}
int PumpNetWorkMessages_NoLock(int) {
    return 0;
}
int StepAllHttpTransfers() {
    return 0;
}
// Agrees with IsHttpTransferSlotUsed_NoLock: a count of 0 and no slot in use, so a caller that
// checks either has no reason to reach StepHttpTransfer, which fails.
int GetHttpTransferCount_NoLock() {
    return 0;
}
int IsHttpTransferSlotUsed_NoLock(int) {
    return 0;
}
int StepHttpTransfer(int) {
    return -1;
}
intptr_t DispatchNetWorkEvent(uintptr_t, intptr_t) {
    return 0;
}

// ---------------------------------------------------------------- fonts, console, menus, toolbar

int InitScreenConsole() {
    return -1;
}
int EndScreenConsole() {
    return 0;
}
int IsMenuInUse_NoLock() {
    return 0;
}
int TranslateMenuAccelerator_NoLock(QvWindow*, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
int HandleMenuCommand_NoLock(uintptr_t) {
    return 0;
}
int IsMenuFullScreenAlwaysShown_NoLock() {
    return 0;
}
int TermMenuForShutdown_NoLock() {
    return 0;
}
int IsToolbarInUse_NoLock() {
    return 0;
}
int GetToolbarHeight() {
    return 0;
}
int HandleToolbarCommand_NoLock(int) {
    return -1;
}
int TermToolbarForShutdown_NoLock() {
    return 0;
}

// ---------------------------------------------------------------- screen size, held keys and the menu bar

int ChangeScreenMode_NoLock(int width, int height, int bits, int) {
    // A negative depth keeps the earlier one, while 0 is stored and puts the value back to its
    // start state.
    if (bits >= 0) g_requestedColorBits = bits;
    // The size changes only as a pair: a call with 800 and 0 leaves both old values, yet still
    // returns 0 and may have changed the depth above.
    if (width > 0 && height > 0) {
        g_screenWidth = width;
        g_screenHeight = height;
    }
    return 0;
}
namespace {
// NoteHeldKeyMessage writes the table and GetFirstPressedKey_NoLock reads it.
bool g_heldKeys[256];  // by key code; mouse buttons take the codes 1, 2 and 4
}  // namespace
// The lowest code wins, not the earliest press: with the left button (1) and a key of code 65 both
// down, the answer is 1. The scan starts at 1 because 0 is the answer for nothing held.
int GetFirstPressedKey_NoLock() {
    for (int code = 1; code < 256; ++code)
        if (g_heldKeys[code]) return code;
    return 0;
}
void NoteHeldKeyMessage(uint32_t message, uintptr_t wParam) {
    constexpr int kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
    switch (message) {
        case plat::kMsgKeyDown:
        case plat::kMsgSysKeyDown:
        case plat::kMsgKeyUp:
        case plat::kMsgSysKeyUp:
            // The mask keeps the index inside the 256 entries, so a wParam of 0x141 lands on 0x41.
            // Auto-repeated key-down messages just store true again. System keys share the table
            // with ordinary ones, so a key pressed as one kind and released as the other is still
            // cleared.
            g_heldKeys[wParam & 0xFF] = message == plat::kMsgKeyDown || message == plat::kMsgSysKeyDown;
            break;
        case plat::kMsgLButtonDown:
            g_heldKeys[kLeftButton] = true;
            break;
        case plat::kMsgLButtonUp:
            g_heldKeys[kLeftButton] = false;
            break;
        case plat::kMsgRButtonDown:
            g_heldKeys[kRightButton] = true;
            break;
        case plat::kMsgRButtonUp:
            g_heldKeys[kRightButton] = false;
            break;
        case plat::kMsgMButtonDown:
            g_heldKeys[kMiddleButton] = true;
            break;
        case plat::kMsgMButtonUp:
            g_heldKeys[kMiddleButton] = false;
            break;
        // wParam is 0 when the program loses activation; gaining it leaves the table as it is.
        case plat::kMsgActivateApp:
            // Releases that happen while another window has the focus never reach us.
            if (wParam == 0) std::fill(std::begin(g_heldKeys), std::end(g_heldKeys), false);
            break;
        default:
            break;
    }
}
namespace {
// Only remembered for GetMenuHidden_NoLock; ShouldShowMenuBar_NoLock answers 0 whatever it holds.
int g_menuHidden = 0;
}  // namespace
int ShouldShowMenuBar_NoLock() {
    return 0;
}
int SetMenuHidden_NoLock(int hidden) {
    g_menuHidden = hidden;
    return 0;
}
int GetMenuHidden_NoLock() {
    return g_menuHidden;
}
int GetMenuBarState_NoLock() {
    return 0;
}
int SetMenuBarAttached_NoLock(int) {
    return 0;
}
int SetMouseNearTopFlag_NoLock(int) {
    return 0;
}
