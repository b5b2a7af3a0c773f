// Window mode and style settings. Before start-up each only stores its value and start-up
// builds the window from them; with the engine's window in windowed mode a change of style,
// scale or sizing is applied at once.
#include "app/window_modes.h"

#include <algorithm>
#include <cmath>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/log.h"
#include "app/main_window.h"
#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "platform/window/window.h"

namespace {

// The setters store their values in the shared Settings() and, where the window's look depends on
// them, run ApplyWindowStyle, which derives style, size and place afresh from those settings and
// the screen size. A mode switch goes through StartWindowModeChange_NoLock: the flag first, then
// the window, then the screen mode. FitMainWindowToScreen brings a window whose size has changed
// back to screen size times scale. The _NoLock bodies call one another directly, and the entries
// at the end wrap them in LockedCall.
constexpr int kAdoptedScreenBits = 32;

void ApplyStyleIfWindowed() {
    if (Settings().windowed) ApplyWindowStyle();
}

}  // namespace

void ApplyAltEnterToMainWindow() {
    const EngineSettings& s = Settings();
    // A program's own window is left to its procedure: the engine switches nothing there.
    if (s.mainWindow && !s.userWindow) plat::SetWindowTakesAltEnter(s.mainWindow, s.modeSwitchable != 0);
}

// ---------------------------------------------------------------- bodies

int SetWindowModeSwitchable_NoLock(int flag, void (*callback)(void* data), void* data) {
    EngineSettings& s = Settings();
    // Stored before the two calls below because ApplyAltEnterToMainWindow reads modeSwitchable.
    // The data pointer is kept as given, so what it points to must live as long as the callback
    // may be called.
    s.modeSwitchable = flag;
    s.modeSwitchCallback = callback;
    s.modeSwitchData = data;
    ApplyStyleIfWindowed();
    ApplyAltEnterToMainWindow();
    return 0;
}

int SetWindowStylePreset_NoLock(int preset) {
    if (preset < 0 || preset >= kStylePresetCount) return -1;
    Settings().stylePreset = preset;
    ApplyStyleIfWindowed();
    // Runs in full screen too, where the new preset is only stored and waits for the next
    // ApplyWindowStyle.
    if (QvWindow* window = Settings().mainWindow) plat::UpdateWindow(window);
    return 0;
}

int SetWindowSizable_NoLock(int flag) {
    // The flags are compared as raw numbers, so going from 1 to 2 still restyles the window.
    if (flag == Settings().sizable) return 0;
    Settings().sizable = flag;
    ApplyStyleIfWindowed();
    return 0;
}

int GetWindowSizableFlag_NoLock() {
    return Settings().sizable;
}

int SetWindowScale_NoLock(double scale) {
    EngineSettings& s = Settings();
    int screenWidth = 0, screenHeight = 0;
    ScreenSize(screenWidth, screenHeight);
    // No window can be that large: the scale in use stays.
    if (std::isnan(scale) || scale * std::max(screenWidth, screenHeight) > kMaxScreenSide) return -1;
    // Zero and negative scales pass the size test above and mean "back to 1.0" here. With a
    // 640x480 screen, 2.0 is tested as 1280 against the limit, while -3 is stored as 1.0.
    double next = scale > 0.0 ? scale : 1.0;
    if (next == s.windowScale) return 0;
    s.windowScale = next;
    ApplyStyleIfWindowed();
    return 0;
}

double GetWindowScale_NoLock() {
    EngineSettings& s = Settings();
    // Full screen answers 1.0 without touching the stored scale, which is in force again once the
    // window returns to windowed mode.
    if (!s.windowed) return 1.0;
    if (s.windowScale <= 0.0) s.windowScale = 1.0;
    return s.windowScale;
}

int SetWindowFixedPosition_NoLock(int x, int y) {
    EngineSettings& s = Settings();
    // Out-of-range places are pulled to the limit rather than refused. An existing window does not
    // move in this call; the place counts when ApplyWindowStyle next runs.
    s.fixedX = std::clamp(x, -kWindowPlaceLimit, kWindowPlaceLimit);
    s.fixedY = std::clamp(y, -kWindowPlaceLimit, kWindowPlaceLimit);
    s.fixedPosition = 1;
    return 0;
}

int SetWindowVisible_NoLock(int flag) {
    EngineSettings& s = Settings();
    // The setting is the inverse of the flag. Before the window exists noGraphics is overwritten
    // along with it, in both directions; afterwards only the window itself is shown or hidden.
    s.hidden = flag == 0 ? 1 : 0;
    if (QvWindow* window = s.mainWindow) {
        plat::ShowWindow(window, flag ? plat::ShowCommand::Show : plat::ShowCommand::Hide);
        plat::UpdateWindow(window);
    } else {
        // A window that will not show needs no graphics either.
        s.noGraphics = flag == 0 ? 1 : 0;
    }
    return 0;
}

int AdoptProgramWindow_NoLock(QvWindow* window) {
    // Adoption has to come before the library is initialised; later calls and a null window change
    // nothing.
    if (IsLibraryInitialized_NoLock() || !window) return -1;
    EngineSettings& s = Settings();
    // Both fields are set before the mode change below, which must already see a program's window
    // so that it leaves its style alone.
    s.mainWindow = window;
    s.userWindow = 1;
    // From now on the log goes to the debugger output only.
    SetLogUserWindowFlag(1);
    int ignored = 0;
    StartWindowModeChange_NoLock(1, &ignored);  // an adopted window only records the mode
    plat::Rect client{};
    plat::GetClientRect(window, client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height: an 800x600
    // client area asks for an 800x600 screen.
    hook::ChangeScreenMode_NoLock(client.right, client.bottom, kAdoptedScreenBits, -1);
    return 0;
}

int SetUserWindowMessageFlag_NoLock(int flag) {
    Settings().userWindowMessageFlag = flag == 0 ? 1 : 0;
    return 0;
}

int SetMenuBarVisible_NoLock(int flag) {
    if (!hook::IsMenuInUse_NoLock()) return 0;
    hook::SetMenuHidden_NoLock(flag == 0 ? 1 : 0);
    QvWindow* window = Settings().mainWindow;
    if (!window) return 0;
    // Asked after the hidden flag is stored, so the answer takes it into account. When the bar is
    // already in that state nothing is restyled, which matters because UpdateFullScreenMenu comes
    // through here each time it runs in full screen.
    int show = hook::ShouldShowMenuBar_NoLock();
    if (show == hook::GetMenuBarState_NoLock()) return 0;
    hook::SetMenuBarAttached_NoLock(show);
    ApplyStyleIfWindowed();
    plat::UpdateWindow(window);
    return 0;
}

int UpdateFullScreenMenu() {
    if (Settings().windowed) return 0;
    int x = 0, y = 0;
    GetMouseCursorPos_NoLock(&x, &y);
    // Row 59 still counts as near the top, row 60 does not.
    hook::SetMouseNearTopFlag_NoLock(y < kFullScreenMenuReach ? 1 : 0);
    hook::SetGdiVisibleMode_NoLock(hook::GetGdiVisibleMode_NoLock());
    ApplyMouseCursorSetting();
    // The stored setting is passed back unchanged: hidden 1 gives flag 0, which stores hidden 1
    // again. The call is made only so that the bar's state is worked out anew with the near-top
    // flag set above.
    SetMenuBarVisible_NoLock(hook::GetMenuHidden_NoLock() ? 0 : 1);
    return 0;
}

// ---------------------------------------------------------------- mode application

int ApplyWindowStyle() {
    EngineSettings& s = Settings();
    if (!HasOwnWindow()) return 0;
    int screenWidth = 0, screenHeight = 0;
    ScreenSize(screenWidth, screenHeight);
    if (s.windowed) {
        WriteLogText("ウインドウスタイルをウインドウモード用に変更します... ");
        plat::LeaveFullScreen(s.mainWindow);
        uint32_t style = MainWindowStyle(1), exStyle = MainWindowExStyle(1);
        plat::SetWindowExStyle(s.mainWindow, exStyle);
        plat::SetWindowStyle(s.mainWindow, style);
        double scale = EffectiveWindowScale();
        int clientWidth = ScaledClientSide(screenWidth, scale);
        // The toolbar's height is added after scaling, so the toolbar keeps its own size at any
        // scale.
        int clientHeight = ScaledClientSide(screenHeight, scale) +
                           (hook::IsToolbarInUse_NoLock() ? hook::GetToolbarHeight() : 0);
        int desktopWidth = 0, desktopHeight = 0;
        GetDesktopMode_NoLock(&desktopWidth, &desktopHeight, nullptr);
        plat::Rect r = PlaceWindow(clientWidth, clientHeight, style, exStyle, desktopWidth, desktopHeight);
        plat::SetWindowPos(s.mainWindow, plat::ZOrder::Top, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           0);
        RefreshMainWindowClientRect();
        // A window larger than the desktop keeps its client area on the screen.
        Rect placed = MainWindowClientRect();
        // With the client area's left edge at -4 the window moves 4 to the right. A fixed position
        // wins over this correction, even if part of the client area then stays off the screen.
        if (placed.left < 0 || placed.top < 0) {
            int dx = placed.left < 0 ? -placed.left : 0;
            int dy = placed.top < 0 ? -placed.top : 0;
            int x = s.fixedPosition ? s.fixedX : r.left + dx, y = s.fixedPosition ? s.fixedY : r.top + dy;
            plat::SetWindowPos(s.mainWindow, plat::ZOrder::Top, x, y, r.right - r.left, r.bottom - r.top, 0);
            RefreshMainWindowClientRect();
        }
        SetMouseCursorVisible_NoLock(1);
    } else {
        WriteLogText("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        plat::SetWindowExStyle(s.mainWindow, MainWindowExStyle(0));
        plat::SetWindowStyle(s.mainWindow, MainWindowStyle(0));
        plat::EnterFullScreen(s.mainWindow, screenWidth, screenHeight);
        // The client area is stored directly instead of being read back from the window, since in
        // full screen it is the whole screen from 0,0.
        SetMainWindowClientRect(Rect{0, 0, screenWidth, screenHeight});
        plat::ShowWindow(s.mainWindow, plat::ShowCommand::Show);
        plat::UpdateWindow(s.mainWindow);
        // Presets without a topmost full-screen style stay an ordinary window over the screen.
        plat::ZOrder order =
            (MainWindowExStyle(0) & plat::kExStyleTopmost) ? plat::ZOrder::Topmost : plat::ZOrder::Top;
        plat::SetWindowPos(s.mainWindow, order, 0, 0, screenWidth, screenHeight, plat::kPosNoRedraw);
        SetMouseCursorVisible_NoLock(0);
    }
    WriteLogText("完了\n");
    plat::SetActiveWindow(s.mainWindow);
    // Posted, not sent, so it is handled later by the window procedure, whose OnMouse then applies
    // the cursor's hidden state.
    plat::PostMessage(s.mainWindow, plat::kMsgSetCursor, reinterpret_cast<uintptr_t>(s.mainWindow), 0);
    return 0;
}

int FitMainWindowToScreen() {
    EngineSettings& s = Settings();
    if (!HasOwnWindow()) return 0;
    int screenWidth = 0, screenHeight = 0;
    ScreenSize(screenWidth, screenHeight);
    if (s.windowScale <= 0.0) s.windowScale = 1.0;
    double scale = s.windowed ? s.windowScale : 1.0;
    int wantWidth = ScaledClientSide(screenWidth, scale), wantHeight = ScaledClientSide(screenHeight, scale);
    plat::Rect outer, client;
    if (!plat::GetWindowRect(s.mainWindow, outer) || !plat::GetClientRect(s.mainWindow, client)) return 0;
    // Outer edge minus client size is the window's left edge plus its frame. A window from 100 to
    // 916 with an 800 wide client area gives 116; wanting 640 puts the right edge at 756, a width
    // of 656. A window that already fits gets the same rectangle again, so repeated size messages
    // settle.
    int right = outer.right - client.right + wantWidth;
    int bottom = outer.bottom - client.bottom + wantHeight +
                 (hook::IsToolbarInUse_NoLock() ? hook::GetToolbarHeight() : 0);
    plat::MoveWindow(s.mainWindow, outer.left, outer.top, right - outer.left, bottom - outer.top, true);
    // A new size at the same place brings no move message; the stored client area follows here.
    if (s.windowed) RefreshMainWindowClientRect();
    if (s.windowed && !WindowedStyleShowsVisible()) {
        // Comes before ApplyWindowStyle because the resize there can lead back into this function,
        // which would otherwise restyle once more.
        LetWindowedStyleShowVisible();
        ApplyWindowStyle();
    }
    return 0;
}

void SetWindowModeFlag(int flag) {
    Settings().windowed = flag;
    WriteLogText(flag ? "ウインドウモードフラグが立てられました\n"
                      : "ウインドウモードフラグが倒されました\n");
    // The menu bar belongs to the windowed frame; full screen draws it itself when asked.
    if (hook::IsMenuInUse_NoLock()) hook::SetMenuBarAttached_NoLock(flag ? 1 : 0);
}

int StartWindowModeChange_NoLock(int flag, int* result) {
    *result = 0;
    WriteLogText("ChangeWindowMode実行 \n");
    if (flag == Settings().windowed) return 0;
    LetWindowedStyleShowVisible();
    // The flag goes first because ApplyWindowStyle chooses its branch by it. BeginModeChange must
    // also precede the restyling, so that the move and size messages it causes are seen as part of
    // the change.
    SetWindowModeFlag(flag);
    if (!HasOwnWindow()) return 0;
    BeginModeChange();
    ApplyWindowStyle();
    *result = hook::ApplyScreenMode(-1, -1, -1, 1, -1);
    return 1;
}

// ---------------------------------------------------------------- entries

int SetWindowModeSwitchable(int flag, void (*callback)(void* data), void* data) {
    // Code that already runs inside a LockedCall uses the _NoLock body instead of these entries.
    return LockedCall([&] { return SetWindowModeSwitchable_NoLock(flag, callback, data); });
}
int SetWindowStylePreset(int preset) {
    return LockedCall([&] { return SetWindowStylePreset_NoLock(preset); });
}
int SetWindowSizable(int flag) {
    return LockedCall([&] { return SetWindowSizable_NoLock(flag); });
}
int GetWindowSizableFlag() {
    return LockedCall([] { return GetWindowSizableFlag_NoLock(); });
}
int SetWindowScale(double scale) {
    return LockedCall([&] { return SetWindowScale_NoLock(scale); });
}
double GetWindowScale() {
    return LockedCall([] { return GetWindowScale_NoLock(); });
}
int SetWindowFixedPosition(int x, int y) {
    return LockedCall([&] { return SetWindowFixedPosition_NoLock(x, y); });
}
int SetWindowVisible(int flag) {
    return LockedCall([&] { return SetWindowVisible_NoLock(flag); });
}
int AdoptProgramWindow(QvWindow* window) {
    return LockedCall([&] { return AdoptProgramWindow_NoLock(window); });
}
int SetUserWindowMessageFlag(int flag) {
    return LockedCall([&] { return SetUserWindowMessageFlag_NoLock(flag); });
}
int SetMenuBarVisible(int flag) {
    return LockedCall([&] { return SetMenuBarVisible_NoLock(flag); });
}
