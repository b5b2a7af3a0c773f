// The engine's window procedure. A program's message hook sees every message first; then one
// handler per message keeps the active flag, pauses and resumes the subsystems on activation
// changes, records typed keys, wheel notches, commands and dropped files, keeps the aspect
// ratio while the window is sized, and forwards IME, music and socket notices. Messages
// without a handler go to the default procedure.
#include "app/engine_settings.h"
#include "app/inactive_screen.h"
#include "base/log.h"
#include "app/main_window.h"
#include "app/window_modes.h"
#include "app/message_loop.h"
#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "app/window_identity.h"
#include "platform/window/window.h"

namespace {

using plat::LParam;
using plat::WParam;
using Handler = intptr_t (*)(QvWindow* window, uint32_t message, WParam wParam, LParam lParam);

// EngineWindowProc looks a message up in kRoutes and runs the one handler found there; most
// handlers do their work and then pass the message to Default, while a few answer it themselves to
// keep the default action from happening. OnActivate and OnActivateApp both end in
// OnActivationChange, where movies, surfaces and input devices are stopped or brought back.
// OnSizing stores the scale that OnSize then applies through FitMainWindowToScreen. Several
// handlers stand aside while IsModeChangeInProgress, because the engine itself is then moving the
// window.
constexpr uint32_t kToolbarCommandBase = 0x500;

// Characters the key-input lines take for editing keys.
struct EditKeyChar {
    uint32_t key;
    int character;
};
// The codes lie below 0x20, outside the printable characters, so they can share one input buffer
// with typed text.
const EditKeyChar kEditKeyChars[] = {
    {plat::kKeyDelete, 0x10}, {plat::kKeyLeft, 0x1D}, {plat::kKeyRight, 0x1C},
    {plat::kKeyUp, 0x1E},     {plat::kKeyDown, 0x1F},
};

intptr_t Default(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    return plat::DefWindowProc(window, message, wParam, lParam);
}

uint32_t LowWord(uintptr_t v) {
    // 0x00010002 gives 2 here and 1 from HighWord; anything above the low 32 bits is dropped by
    // both.
    return uint32_t(v & 0xFFFF);
}
uint32_t HighWord(uintptr_t v) {
    return uint32_t((v >> 16) & 0xFFFF);
}

// ---------------------------------------------------------------- activation

void OnActivationChange(int active, bool restoringFromMinimised) {
    EngineSettings& s = Settings();
    // Activation messages that arrive during creation are dropped whole, so neither the subsystems
    // nor the program's callback hear of them.
    if (IsMainWindowBeingCreated()) return;
    if (active) {
        if (hook::IsImeReopenRequested_NoLock()) hook::StartImeReopenSequence_NoLock();
        // Full screen changes no display mode on this desktop, so coming back to it finds every
        // surface, picture and glyph as it was: only a display really taken meanwhile (its
        // surfaces lost) is rebuilt and its graphs handed to the restore handler.
        const bool displayLost = hook::CheckScreenSurfacesLost_NoLock() != 0;
        // The lost state is read before this call, since restored surfaces can no longer tell that
        // they had been lost.
        hook::RestoreAllSurfaces2D();
        hook::RestoreAllSurface3D();
        // In full screen a lost display is rebuilt unless the window comes back from being
        // minimised; otherwise movies restart if the display mode was not changed. Windowed mode,
        // or a library not yet initialised, takes the simple road below.
        if (!s.windowed && IsLibraryInitialized_NoLock()) {
            if (displayLost && !restoringFromMinimised)
                hook::RestoreGraphSystem_NoLock();
            else if (!hook::GetDisplayModeChanged_NoLock())
                hook::StartAllGraphMovies();  // paused when the focus went
            hook::ReacquireInputDevices();
        } else {
            hook::StartAllGraphMovies();
            hook::ReacquireInputDevices();
        }
    } else {
        // Full screen covers the desktop without changing its mode, so leaving it gives no mode
        // back: the screen's objects stay (software rendering's among them) for the return.
        bool modeChanged = !s.windowed && hook::GetDisplayModeChanged_NoLock();
        // Without a restore handler the program could not get its graphs back after a real mode
        // change, so the program is closed. That return also skips the force feedback update, the
        // callback and the key block below. With a handler set, nothing is paused here.
        if (modeChanged && hook::GetDirectDrawObject_NoLock()) {
            if (!hook::IsGraphRestoreHandlerSet_NoLock()) {
                WriteLogText("復元関数が登録されていないため終了します\n");
                PostMainWindowCloseOnce();
                return;
            }
        } else if (!modeChanged) {
            hook::PauseAllGraphMovies();
            hook::ReacquireInputDevices();
        }
        DrawInactiveScreenImage();
    }
    hook::UpdateJoypadForceFeedback();
    // Called after the subsystems have been handled, so on activation the program's callback finds
    // the movies and input devices already dealt with.
    CallActivationChangeCallback(active);
    // Linux is an NT-family system here, so the block always takes the hook's road.
    UpdateTaskSwitchKeyBlock(active);
}

// ---------------------------------------------------------------- handlers

intptr_t OnCreate(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // The shape may have been set before there was a window to carry it.
    ApplyWindowRegionOnCreate(window);
    return Default(window, message, wParam, lParam);
}

intptr_t OnDestroy(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    WriteLogText("ウインドウが破棄されようとしています\n");
    NoteMainWindowDestroyed();
    WriteLogText("ソフトを終了する準備が整いました\n");
    // noQuitOnDestroy holds back only the quit message; the quit request flag below is set in
    // either case.
    if (!Settings().noQuitOnDestroy) plat::PostQuitMessage(0);
    SetQuitRequestFlag();
    return Default(window, message, wParam, lParam);
}

intptr_t OnMove(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // Moves made during a mode change are the engine's own, and ApplyWindowStyle refreshes the
    // stored client area itself.
    if (Settings().windowed && !IsModeChangeInProgress()) OnMainWindowMove(lParam);
    return Default(window, message, wParam, lParam);
}

intptr_t OnSize(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    EngineSettings& s = Settings();
    // Maximising is taken as the player's wish for full screen, and only where switching is
    // allowed. Otherwise the message goes straight to Default without refitting the window.
    if (wParam == plat::kSizeMaximized) {
        if (s.modeSwitchable && !IsModeChangeInProgress() && !IsMainWindowBeingCreated() && s.windowed)
            RequestModeSwitch();
    } else {
        // Any other size is pulled back to screen size times scale; a size dragged by the player
        // survives because OnSizing has already stored the matching scale.
        FitMainWindowToScreen();
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnActivate(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    SetMainWindowActive(LowWord(wParam) != plat::kActivateInactive ? 1 : 0);
    // The low word tells active or inactive, the high word whether the window is minimised:
    // 0x00010001 is an activation from the minimised state.
    OnActivationChange(IsMainWindowActive(), HighWord(wParam) != 0);
    return Default(window, message, wParam, lParam);
}

intptr_t OnActivateApp(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // Only the loss of focus is handled; activation is left to OnActivate. One loss can bring both
    // messages, so the inactive branch of OnActivationChange must bear running twice.
    if (wParam == 0) {
        SetMainWindowActive(0);
        OnActivationChange(0, false);
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnPaint(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    EngineSettings& s = Settings();
    plat::PaintInfo paint;
    // BeginPaint and EndPaint are called in full screen too, as a paint message left unanswered
    // would keep coming back.
    plat::BeginPaint(window, paint);
    if (s.windowed) {
        NotePaintStarted();
        // The order decides what is drawn: the inactive picture comes first, then the plain
        // background while the library is not initialised, and only after that the engine's own
        // screen.
        if (!IsMainWindowActive() && GetInactiveScreenImage_NoLock() && !s.runAlways) {
            DrawInactiveScreenImage();
        } else if (!IsLibraryInitialized_NoLock() && !s.windowRegion) {
            uint32_t color = 0;  // black unless the program chose a colour
            // Each part is cut to 8 bits and packed as red, green, blue: 255, 128, 0 becomes
            // 0xFF8000.
            if (s.backgroundColorSet)
                color = (uint32_t(s.backgroundRed & 0xFF) << 16) | (uint32_t(s.backgroundGreen & 0xFF) << 8) |
                        uint32_t(s.backgroundBlue & 0xFF);
            plat::FillClientRect(window, paint.area, color);
        } else if (hook::GetDrawTarget_NoLock() == -2) {
            int wait = hook::GetFlipVBlankWait_NoLock();
            // The wait is switched off so that a repaint does not hold up the message loop, and
            // the program's own setting is put back after the copy.
            hook::SetFlipVBlankWait_NoLock(0);
            hook::CopyBackToFront_NoLock();
            hook::SetFlipVBlankWait_NoLock(wait);
        }
        NotePaintFinished();
    }
    plat::EndPaint(window, paint);
    return Default(window, message, wParam, lParam);
}

intptr_t OnClose(QvWindow* window, uint32_t, WParam, LParam) {
    WriteLogText("ウインドウを閉じようとしています\n");
    // Read before DestroyWindow, because destroying the window runs OnDestroy and may change the
    // answer. During shut-down the window is destroyed even if closeKeepsWindow is set, and no
    // close request is noted.
    bool shuttingDown = IsMainWindowShuttingDown();
    if (!Settings().closeKeepsWindow || shuttingDown) plat::DestroyWindow(window);
    if (!shuttingDown) NoteMainWindowCloseRequest();
    // Default is not called, since the default answer to a close message is to destroy the window,
    // which would defeat closeKeepsWindow.
    return 0;
}

intptr_t OnMouse(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (IsMouseCursorHidden_NoLock()) {
        plat::SetCursorImage(false);
        // ShowCursor keeps a counter, and the cursor is hidden only below zero. From 2 the calls
        // return 1, 0 and -1, and the loop ends.
        while (plat::ShowCursor(false) >= 0) {
        }
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnDisplayChange(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (Settings().windowed && !IsModeChangeInProgress()) {
        int width = 0, height = 0, bits = 0;
        hook::GetScreenSizeAndDepth_NoLock(&width, &height, &bits);
        // The new depth comes in wParam and the size in the two words of lParam: 0x04380780 is
        // 1920 wide and 1080 high.
        int newBits = int(wParam), newWidth = int(LowWord(uintptr_t(lParam))),
            newHeight = int(HighWord(uintptr_t(lParam)));
        if (newBits != bits || newWidth != width || newHeight != height) {
            // A larger desktop of the same depth can be followed by rebuilding; one smaller in
            // either direction, 24-bit colour or a drop to 8 bits cannot. From 1920x1080, a change
            // to 2560x1440 is followed, one to 1280x720 closes the program.
            bool cannotFollow = !hook::IsGraphRestoreHandlerSet_NoLock() || newBits == 24 ||
                                (newBits == 8 && bits != 8) || newWidth < width || newHeight < height;
            if (cannotFollow) {
                WriteLogText(
                    "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
                WriteLogText("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
                PostMainWindowCloseOnce();
                return Default(window, message, wParam, lParam);
            }
            hook::ReleaseMovieSurfaces();
            // The new colour format has to be known before the graphs are rebuilt for it, and
            // movies start again only when their graphs are back.
            hook::ReadScreenColorInfo();
            hook::RestoreGraphSystem_NoLock();
            hook::StartAllGraphMovies();
        }
    }
    // Reached in full screen and during a mode change as well, since a mode change waits for the
    // display's report. Only the closing path above leaves it out.
    NoteDisplayChange();
    return Default(window, message, wParam, lParam);
}

intptr_t OnKeyDown(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (!hook::IsInputCharBufferFull_NoLock()) {
        for (const EditKeyChar& k : kEditKeyChars)
            if (k.key == wParam) hook::PushInputChar_NoLock(k.character);
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnChar(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // Characters are taken one byte at a time; higher bits of wParam are dropped.
    hook::PushInputChar_NoLock(int(wParam & 0xFF));
    return Default(window, message, wParam, lParam);
}

intptr_t OnSysChar(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    constexpr uint32_t kRepeat = 1u << 30;  // the key was already down
    if (wParam == 13 && Settings().modeSwitchable) {
        // One switch a press: an Enter held since before Alt went down is the program's, and a
        // held chord does not switch again with each repeat.
        if (!(uint32_t(lParam) & kRepeat)) RequestModeSwitch();
        // Repeats are swallowed as well, so a held Alt+Enter never reaches the default procedure
        // while switching is allowed.
        return 0;
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnIme(QvWindow*, uint32_t message, WParam wParam, LParam lParam) {
    // The hook's result is the answer to the message; Default is not called from here.
    return hook::HandleImeMessage(message, wParam, lParam);
}

intptr_t OnCommand(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // Toolbar buttons are numbered from kToolbarCommandBase, so id 0x503 is button 3. A negative
    // answer from the toolbar sends the command on to the menu, which gets the whole wParam and
    // not just this low word.
    uint32_t id = LowWord(wParam);
    // A command that names no toolbar button goes on to the menu.
    bool toolbar = hook::IsToolbarInUse_NoLock() && id >= kToolbarCommandBase &&
                   hook::HandleToolbarCommand_NoLock(int(id - kToolbarCommandBase)) >= 0;
    if (!toolbar && hook::IsMenuInUse_NoLock()) hook::HandleMenuCommand_NoLock(wParam);
    return Default(window, message, wParam, lParam);
}

intptr_t OnSysCommand(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // The low bits of a system command are used by the system itself and must be masked off before
    // comparing.
    uint32_t command = uint32_t(wParam) & plat::kSysCommandMask;
    if (command == plat::kSysCommandScreenSave) return 1;  // the screen saver does not start
    // While the task-switch block is set, a close from the system menu or its shortcut is
    // swallowed.
    if (command == plat::kSysCommandClose && IsTaskSwitchKeyBlockSet()) return 0;
    hook::ClearF10KeyFlag();
    return Default(window, message, wParam, lParam);
}

intptr_t OnMouseWheel(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // The high word is signed: 0xFF88 has to become -120, not 65416, for the wheel's direction to
    // survive.
    CountMouseWheelMessage(int16_t(uint16_t(HighWord(wParam))));
    return Default(window, message, wParam, lParam);
}

intptr_t OnSizing(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    EngineSettings& s = Settings();
    // lParam points at the rectangle being dragged, and writing to it changes the size the window
    // will get.
    auto* proposed = reinterpret_cast<plat::Rect*>(lParam);
    plat::Rect outer, client;
    if (s.windowed && !s.userWindow && proposed && plat::GetWindowRect(window, outer) &&
        plat::GetClientRect(window, client)) {
        int W = 0, H = 0;
        hook::QueryScreenSize_NoLock(&W, &H);
        // What the frame adds is taken from the present window and subtracted from the proposed
        // one, so the ratio is kept for the client area and not for the outer edges.
        int frameWidth = (outer.right - outer.left) - client.right;
        int frameHeight = (outer.bottom - outer.top) - client.bottom;
        int cw = (proposed->right - proposed->left) - frameWidth;
        int ch = (proposed->bottom - proposed->top) - frameHeight;
        bool wider = double(ch) / H < double(cw) / W;
        int edge = int(wParam);
        bool byHeight = edge == plat::kSizingTop || edge == plat::kSizingBottom;
        bool byWidth = edge == plat::kSizingLeft || edge == plat::kSizingRight;
        bool corner = !byHeight && !byWidth;
        // The dragged side leads and the other follows; at a corner the side that is larger for
        // its screen size leads. For a 640x480 screen, a corner dragged to an 800x480 client area
        // is wider (1.25 against 1.0), so the height becomes 600. Only the right or bottom edge is
        // adjusted, whichever edge is dragged.
        if (byHeight || (corner && !wider)) {
            cw = ch * W / H;
            proposed->right = proposed->left + cw + frameWidth;
        } else {
            proposed->bottom = proposed->top + cw * H / W + frameHeight;
        }
        // An 800 wide client area over a 640 wide screen stores 1.25, which FitMainWindowToScreen
        // uses at the next size message.
        s.windowScale = double(cw) / W;
    }
    return Default(window, message, wParam, lParam);
}

intptr_t OnMoving(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    auto* proposed = reinterpret_cast<plat::Rect*>(lParam);
    plat::Rect outer;
    // In full screen the proposed place is overwritten with the present one, which pins the
    // window.
    if (!Settings().windowed && proposed && plat::GetWindowRect(window, outer)) *proposed = outer;
    return Default(window, message, wParam, lParam);
}

intptr_t OnDropFiles(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    // The names must be taken before FinishDrop, which ends the life of the drop handle.
    KeepDroppedFiles(wParam);
    plat::FinishDrop(wParam);
    return Default(window, message, wParam, lParam);
}

intptr_t OnMciNotify(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    hook::OnMusicNotify(int(lParam));  // the device that stopped
    return Default(window, message, wParam, lParam);
}

intptr_t OnHookF10Key(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (wParam == 1)
        hook::SetF10KeyFlag();
    else
        hook::ClearF10KeyFlag();
    return Default(window, message, wParam, lParam);
}

intptr_t OnHookFlag(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (wParam == 1)
        hook::SetHookMessageFlag();
    else
        hook::ClearHookMessageFlag();
    return Default(window, message, wParam, lParam);
}

intptr_t OnSocketEvent(QvWindow*, uint32_t, WParam wParam, LParam lParam) {
    // The dispatcher's result goes back as the message's answer, without the default procedure.
    return hook::DispatchNetWorkEvent(wParam, lParam);
}

// ---------------------------------------------------------------- the message table

// The screen's copy timer; other timers are the default procedure's.
intptr_t OnTimer(QvWindow* window, uint32_t message, WParam wParam, LParam lParam) {
    if (wParam == kTempPrimaryTimerId) return hook::TempPrimaryTimerProc();
    return Default(window, message, wParam, lParam);
}

struct MessageRoute {
    uint32_t message;
    Handler handler;
};
// Searched from the top, and the first match ends the search, so a second row for the same message
// would never run.
const MessageRoute kRoutes[] = {
    {plat::kMsgCreate, OnCreate},
    {plat::kMsgDestroy, OnDestroy},
    {plat::kMsgMove, OnMove},
    {plat::kMsgSize, OnSize},
    {plat::kMsgActivate, OnActivate},
    {plat::kMsgActivateApp, OnActivateApp},
    {plat::kMsgPaint, OnPaint},
    {plat::kMsgClose, OnClose},
    {plat::kMsgSetCursor, OnMouse},
    {plat::kMsgMouseMove, OnMouse},
    {plat::kMsgLButtonDown, OnMouse},
    {plat::kMsgLButtonUp, OnMouse},
    {plat::kMsgRButtonDown, OnMouse},
    {plat::kMsgRButtonUp, OnMouse},
    {plat::kMsgMButtonDown, OnMouse},
    {plat::kMsgMButtonUp, OnMouse},
    {plat::kMsgDisplayChange, OnDisplayChange},
    {plat::kMsgKeyDown, OnKeyDown},
    {plat::kMsgChar, OnChar},
    {plat::kMsgSysChar, OnSysChar},
    {plat::kMsgImeStartComposition, OnIme},
    {plat::kMsgImeEndComposition, OnIme},
    {plat::kMsgImeComposition, OnIme},
    {plat::kMsgImeSetContext, OnIme},
    {plat::kMsgImeNotify, OnIme},
    {plat::kMsgCommand, OnCommand},
    {plat::kMsgSysCommand, OnSysCommand},
    {plat::kMsgMouseWheel, OnMouseWheel},
    {plat::kMsgSizing, OnSizing},
    {plat::kMsgMoving, OnMoving},
    {plat::kMsgDropFiles, OnDropFiles},
    {plat::kMsgMciNotify, OnMciNotify},
    {plat::kMsgHookF10Key, OnHookF10Key},
    {plat::kMsgHookFlag, OnHookFlag},
    {plat::kMsgSocketEvent, OnSocketEvent},
    {plat::kMsgTimer, OnTimer},
};

}  // namespace

intptr_t EngineWindowProc(QvWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The hook's result is not used, so it can watch messages but not stop them. Its local name
    // hides the hook namespace only within this statement.
    if (WindowMessageHook hook = Settings().messageHook) hook(window, message, wParam, lParam);
    // Placed before the table so that it sees every message, including those a handler swallows.
    hook::NoteHeldKeyMessage(message, wParam);
    for (const MessageRoute& route : kRoutes)
        if (route.message == message) return route.handler(window, message, wParam, lParam);
    return Default(window, message, wParam, lParam);
}
