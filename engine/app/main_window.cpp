// The main window: creation at start-up (windowed, centred on the desktop at the screen size
// times the window scale, or in full-screen mode a topmost popup covering the desktop whose
// client area is the screen, scaled to the desktop), the
// style presets, applying a mode's style and size, the mode switch, and the window queries.
#include "app/main_window.h"

#include <cstdio>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/memory.h"
#include "app/message_loop.h"
#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "app/window_identity.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// ---------------------------------------------------------------- style presets

struct StylePreset {
    uint32_t windowed;
    uint32_t windowedEx;
    uint32_t fullScreen;
    uint32_t fullScreenEx;
};
constexpr uint32_t kFramedPopup = plat::kStylePopup | plat::kStyleCaption | plat::kStyleSysMenu;
const StylePreset kStylePresets[] = {
    {kFramedPopup | plat::kStyleMinimizeBox, plat::kExStyleWindowEdge | plat::kExStyleClientEdge,
     plat::kStylePopup, plat::kExStyleTopmost},
    {plat::kStylePopup | plat::kStyleSysMenu, plat::kExStyleWindowEdge | plat::kExStyleClientEdge,
     plat::kStylePopup, plat::kExStyleTopmost},
    {plat::kStylePopup | plat::kStyleSysMenu, 0, plat::kStylePopup, plat::kExStyleTopmost},
    {kFramedPopup | plat::kStyleMinimizeBox, plat::kExStyleToolWindow, plat::kStylePopup,
     plat::kExStyleTopmost},
    {plat::kStylePopup | plat::kStyleSysMenu, plat::kExStyleToolWindow, plat::kStylePopup,
     plat::kExStyleTopmost},
    {kFramedPopup, plat::kExStyleWindowEdge, 0, 0},
    {kFramedPopup | plat::kStyleMinimizeBox, 0, 0, 0},
};
constexpr int kStylePresetCount = int(sizeof kStylePresets / sizeof kStylePresets[0]);

constexpr const char* kDefaultTitle = "QvLib";
constexpr uint32_t kCreationPumpMs = 200;

MainWindowState g_window;
// The program's module: Linux has no module handle, so a fixed non-null value stands for it.
const char g_moduleMarker = 0;

const StylePreset& CurrentPreset() {
    int p = Settings().stylePreset;
    return kStylePresets[(p >= 0 && p < kStylePresetCount) ? p : 0];
}

bool HasOwnWindow() {
    return Settings().mainWindow && !Settings().userWindow;
}

void ScreenSize(int& width, int& height) {
    hook::QueryScreenSize_NoLock(&width, &height);
}

// The client rectangle of the main window in screen coordinates.
bool ReadClientRect(Rect& out) {
    plat::Rect r;
    if (!plat::GetClientRect(Settings().mainWindow, r)) return false;
    plat::Point origin{0, 0};
    if (!plat::ClientToScreen(Settings().mainWindow, origin)) return false;
    out = Rect{origin.x, origin.y, origin.x + r.right, origin.y + r.bottom};
    return true;
}

// The outer rectangle for a client size centred on the desktop, or at the fixed position.
plat::Rect PlaceWindow(int clientWidth, int clientHeight, uint32_t style, uint32_t exStyle, int desktopWidth,
                       int desktopHeight) {
    plat::Rect r{0, 0, clientWidth, clientHeight};
    plat::AdjustWindowRect(r, style, exStyle, false);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = r.left + (desktopWidth - width) / 2, y = r.top + (desktopHeight - height) / 2;
    if (Settings().fixedPosition) {
        x = Settings().fixedX;
        y = Settings().fixedY;
    }
    return plat::Rect{x, y, x + width, y + height};
}

// A pump thread that cannot start is logged; start-up goes on without it.
int StartMessagePumpThreadLogged() {
    if (!StartMessagePumpThread())
        WriteLogText("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
    return 0;
}

void SetCursorVisibleSetting(int visible) {
    g_window.cursorVisible = visible;
    SetMouseCursorVisible_NoLock(visible);
}

}  // namespace

MainWindowState& MainWindow() {
    return g_window;
}
void ResetMainWindowState() {
    g_window = MainWindowState{};
}

// ---------------------------------------------------------------- styles

uint32_t MainWindowStyle(int windowed) {
    const StylePreset& p = CurrentPreset();
    if (!windowed) return p.fullScreen;
    uint32_t style = p.windowed;
    if (Settings().modeSwitchable) style |= plat::kStyleMaximizeBox;
    if (g_window.visibleStyle) style |= plat::kStyleVisible;
    if (Settings().sizable) style |= plat::kStyleThickFrame;
    return style;
}

uint32_t MainWindowExStyle(int windowed) {
    const StylePreset& p = CurrentPreset();
    if (!windowed) return p.fullScreenEx;
    return p.windowedEx | (Settings().hidden ? plat::kExStyleTransparent : 0);
}

// ---------------------------------------------------------------- creation

int CreateMainWindow_NoLock() {
    EngineSettings& s = Settings();
    // Without a window only the pump thread starts.
    if (s.noWindow) return StartMessagePumpThreadLogged();

    if (!s.userWindow) {
        g_window.creating = 1;
        WriteLogText("ウインドウクラスを登録します... ");
        if (!plat::IsVideoStarted() || !plat::RegisterWindowClass(s.className, EngineWindowProc)) {
            WriteLogText("ウインドウクラスの登録に失敗しました\n");
            SetQuitRequestFlag();
            return -1;
        }
        g_window.classRegistered = 1;
        WriteLogText("登録に成功しました\n");
        if (!s.windowTitle[0]) snprintf(s.windowTitle, sizeof s.windowTitle, "%s", kDefaultTitle);

        int screenWidth = 0, screenHeight = 0;
        ScreenSize(screenWidth, screenHeight);
        QvWindow* window = nullptr;
        if (s.windowed) {
            WriteLogText("ウインドウモード起動用のウインドウを作成します\n");
            g_window.cursorVisible = 1;
            double scale = EffectiveWindowScale();
            uint32_t style = MainWindowStyle(1), exStyle = MainWindowExStyle(1);
            plat::DesktopMode desktop = plat::GetDesktopMode();
            plat::Rect r = PlaceWindow(int(screenWidth * scale), int(screenHeight * scale), style, exStyle,
                                       desktop.width, desktop.height);
            window = plat::CreateWindow(exStyle, s.className, s.windowTitle, style, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top);
        } else {
            WriteLogText("フルスクリーンモード用のウインドウを作成します\n");
            g_window.cursorVisible = 0;
            window = plat::CreateWindow(MainWindowExStyle(0), s.className, s.windowTitle, MainWindowStyle(0),
                                        0, 0, screenWidth, screenHeight);
            // The display does not change mode here: the window covers the desktop instead,
            // and its client area stays the screen.
            if (window) plat::EnterFullScreen(window, screenWidth, screenHeight);
        }
        if (!window) {
            WriteLogText("ウインドウの作成に失敗しました\n");
            SetQuitRequestFlag();
            return -1;
        }
        s.mainWindow = window;
        ApplyWindowIcon(window);
        if (!s.hidden) {
            plat::ShowWindow(window, plat::ShowCommand::Show);
            plat::UpdateWindow(window);
        } else {
            plat::ShowWindow(window, plat::ShowCommand::Hide);
        }
    }

    g_window.closePosted = 0;
    g_window.active = 1;
    if (!s.windowed) {
        WriteLogText("カーソルを不可視にしました\n");
        plat::SetCursorImage(false);
    }
    WriteLogText("ＩＭＥを無効にしました\n");
    plat::SetImeEnabled(s.mainWindow, false);
    if (s.windowed) ReadClientRect(g_window.clientRect);
    g_window.doubleByteRule = plat::OemCodePage() == 949 ? 2 : 1;
    SetMouseCursorVisible_NoLock(g_window.cursorVisible);
    g_window.closeState = kCloseStateNormal;

    if (!s.userWindow) {
        if (!s.hidden) plat::BringWindowToTop(s.mainWindow);
        uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < kCreationPumpMs) {
            ProcessMessage_NoLock();
            plat::SleepMs(1);
        }
        if (!s.hidden) FitMainWindowToScreen();
        g_window.creating = 0;
    }

    return StartMessagePumpThreadLogged();
}

int SetMainWindowForeground(QvWindow* window, int topmost) {
    // The desktop decides about focus; asking to be raised is all a program can do here.
    plat::SetForegroundWindow(window);
    if (topmost == 1)
        plat::SetWindowPos(Settings().mainWindow, plat::ZOrder::Topmost, 0, 0, 0, 0,
                           plat::kPosNoMove | plat::kPosNoSize | plat::kPosNoRedraw);
    return 0;
}

void OnMainWindowMove(intptr_t lParam) {
    if (Settings().userWindow) return;
    plat::Rect client;
    if (!plat::GetClientRect(Settings().mainWindow, client)) return;
    int x = int16_t(uint16_t(uint32_t(lParam) & 0xFFFF)), y = int16_t(uint16_t(uint32_t(lParam) >> 16));
    g_window.clientRect = Rect{x, y, x + client.right, y + client.bottom};
    if (hook::GetDrawTarget_NoLock() == -4) {
        int mask = hook::GetMaskEnable_NoLock();
        hook::SetMaskEnable_NoLock(0);
        if (!hook::GetTempPrimaryFlag_NoLock()) hook::SetDrawTargetRect_NoLock(&g_window.clientRect);
        hook::SetMaskEnable_NoLock(mask);
    }
    Rect area;
    hook::GetDrawClipRect_NoLock(&area);
    hook::SetDrawClipRect_NoLock(&area);
}

void PostMainWindowCloseOnce() {
    if (g_window.closePosted) return;
    g_window.closePosted = 1;
    plat::PostMessage(Settings().mainWindow, plat::kMsgClose, 0, 0);
}

void FreeDroppedFiles_NoLock() {
    for (int i = 0; i < g_window.droppedFileCount; ++i) QvFree(g_window.droppedFiles[i]);
    g_window.droppedFileCount = 0;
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
        int clientWidth = int(screenWidth * scale);
        int clientHeight = int(screenHeight * scale) + (hook::IsToolbarInUse_NoLock() ? hook::GetToolbarHeight() : 0);
        plat::Rect r = PlaceWindow(clientWidth, clientHeight, style, exStyle, g_window.desktopWidth,
                                   g_window.desktopHeight);
        plat::SetWindowPos(s.mainWindow, plat::ZOrder::Top, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           0);
        ReadClientRect(g_window.clientRect);
        // A window larger than the desktop keeps its client area on the screen.
        if (g_window.clientRect.left < 0 || g_window.clientRect.top < 0) {
            int dx = g_window.clientRect.left < 0 ? -g_window.clientRect.left : 0;
            int dy = g_window.clientRect.top < 0 ? -g_window.clientRect.top : 0;
            int x = s.fixedPosition ? s.fixedX : r.left + dx, y = s.fixedPosition ? s.fixedY : r.top + dy;
            plat::SetWindowPos(s.mainWindow, plat::ZOrder::Top, x, y, r.right - r.left, r.bottom - r.top, 0);
            ReadClientRect(g_window.clientRect);
        }
        SetCursorVisibleSetting(1);
    } else {
        WriteLogText("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        plat::SetWindowExStyle(s.mainWindow, MainWindowExStyle(0));
        plat::SetWindowStyle(s.mainWindow, MainWindowStyle(0));
        plat::EnterFullScreen(s.mainWindow, screenWidth, screenHeight);
        g_window.clientRect = Rect{0, 0, screenWidth, screenHeight};
        plat::ShowWindow(s.mainWindow, plat::ShowCommand::Show);
        plat::UpdateWindow(s.mainWindow);
        // Presets without a topmost full-screen style stay an ordinary window over the screen.
        plat::ZOrder order =
            (MainWindowExStyle(0) & plat::kExStyleTopmost) ? plat::ZOrder::Topmost : plat::ZOrder::Top;
        plat::SetWindowPos(s.mainWindow, order, 0, 0, screenWidth, screenHeight, plat::kPosNoRedraw);
        SetCursorVisibleSetting(0);
    }
    WriteLogText("完了\n");
    plat::SetActiveWindow(s.mainWindow);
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
    int wantWidth = int(screenWidth * scale), wantHeight = int(screenHeight * scale);
    plat::Rect outer, client;
    if (!plat::GetWindowRect(s.mainWindow, outer) || !plat::GetClientRect(s.mainWindow, client)) return 0;
    int right = outer.right - client.right + wantWidth;
    int bottom =
        outer.bottom - client.bottom + wantHeight + (hook::IsToolbarInUse_NoLock() ? hook::GetToolbarHeight() : 0);
    plat::MoveWindow(s.mainWindow, outer.left, outer.top, right - outer.left, bottom - outer.top, true);
    // A new size at the same place brings no move message; the stored client area follows here.
    if (s.windowed) ReadClientRect(g_window.clientRect);
    if (s.windowed && !g_window.visibleStyle) {
        g_window.visibleStyle = 1;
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

int ChangeWindowMode_NoLock(int flag) {
    WriteLogText("ChangeWindowMode実行 \n");
    if (flag == Settings().windowed) return 0;
    g_window.visibleStyle = 1;
    SetWindowModeFlag(flag);
    if (!HasOwnWindow()) return 0;
    g_window.modeChangeInProgress = 1;
    g_window.displayChangeSeen = 0;
    ApplyWindowStyle();
    int result = hook::ApplyScreenMode(-1, -1, -1, 1, -1);
    // The display reports a new mode only after a change that happened, and never waits
    // longer than a bounded time for it.
    if (result != -1) {
        uint32_t start = plat::MilliClock();
        while (ProcessMessage_NoLock() == 0 && !g_window.displayChangeSeen &&
               plat::MilliClock() - start < uint32_t(kDisplayChangeWaitMs))
            plat::SleepMs(1);
    }
    g_window.modeChangeInProgress = 0;
    return result;
}

// ---------------------------------------------------------------- queries

QvWindow* GetMainWindowHwnd_NoLock() {
    return Settings().mainWindow;
}
int IsWindowedMode_NoLock() {
    return Settings().windowed;
}
int IsApplicationActive_NoLock() {
    return g_window.active;
}
int QueryWindowActiveFlag_NoLock() {
    return g_window.active;
}
int IsWindowClosePosted_NoLock() {
    return g_window.closePosted;
}

int CheckWindowCloseRequest_NoLock(int reset) {
    int requested = g_window.closeState == kCloseStateRequested ? 1 : 0;
    if (reset == 1 && requested && Settings().closeKeepsWindow) g_window.closeState = kCloseStateNormal;
    return requested;
}

int GetDesktopMode_NoLock(int* width, int* height, int* bits) {
    if (width) *width = g_window.desktopWidth;
    if (height) *height = g_window.desktopHeight;
    if (bits) *bits = g_window.desktopBits;
    return 0;
}

int GetDrawClientRect_NoLock(Rect* rect) {
    if (!rect) return 0;
    *rect = g_window.clientRect;
    if (hook::IsToolbarInUse_NoLock()) {
        int h = hook::GetToolbarHeight();
        rect->top += h;
        rect->bottom += h;
    }
    return 0;
}

void* GetModuleInstanceHandle_NoLock() {
    return g_window.moduleInstance;
}
int GetMouseVisibleFlag_NoLock() {
    return g_window.cursorVisible;
}
int GetDoubleByteRule_NoLock() {
    return g_window.doubleByteRule;
}

// Start-up's part: the module and the main thread.
void NoteModuleAndMainThread() {
    g_window.moduleInstance = const_cast<char*>(&g_moduleMarker);
    g_window.mainThreadId = plat::CurrentThreadId();
}

// ---------------------------------------------------------------- entries

QvWindow* GetMainWindowHwnd() {
    return LockedCall([] { return GetMainWindowHwnd_NoLock(); });
}
int IsWindowedMode() {
    return LockedCall([] { return IsWindowedMode_NoLock(); });
}
int IsApplicationActive() {
    return LockedCall([] { return IsApplicationActive_NoLock(); });
}
int QueryWindowActiveFlag() {
    return LockedCall([] { return QueryWindowActiveFlag_NoLock(); });
}
int IsWindowClosePosted() {
    return LockedCall([] { return IsWindowClosePosted_NoLock(); });
}
int CheckWindowCloseRequest(int reset) {
    return LockedCall([&] { return CheckWindowCloseRequest_NoLock(reset); });
}
int GetDesktopMode(int* width, int* height, int* bits) {
    return LockedCall([&] { return GetDesktopMode_NoLock(width, height, bits); });
}
int GetDrawClientRect(Rect* rect) {
    return LockedCall([&] { return GetDrawClientRect_NoLock(rect); });
}
void* GetModuleInstanceHandle() {
    return LockedCall([] { return GetModuleInstanceHandle_NoLock(); });
}
int GetMouseVisibleFlag() {
    return LockedCall([] { return GetMouseVisibleFlag_NoLock(); });
}
