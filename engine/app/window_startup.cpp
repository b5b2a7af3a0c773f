// Creating the main window at start-up: windowed, centred on the desktop at the screen size
// times the window scale, or in full-screen mode a topmost popup covering the desktop whose
// client area is the screen, scaled to the desktop; then the pump thread.
#include "app/window_startup.h"

#include <cstdio>

#include "app/engine_settings.h"
#include "app/main_window.h"
#include "app/message_loop.h"
#include "app/mouse_cursor.h"
#include "app/window_identity.h"
#include "app/subsystem_hooks.h"
#include "app/window_modes.h"
#include "base/log.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

constexpr const char* kDefaultTitle = "QvLib";
constexpr uint32_t kCreationPumpMs = 200;

// A pump thread that cannot start is logged; start-up goes on without it.
int StartMessagePumpThreadLogged() {
    if (!StartMessagePumpThread())
        WriteLogText("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
    return 0;
}

}  // namespace

int CreateMainWindow_NoLock() {
    EngineSettings& s = Settings();
    // Without a window only the pump thread starts.
    if (s.noWindow) return StartMessagePumpThreadLogged();

    if (!s.userWindow) {
        BeginMainWindowCreation();
        WriteLogText("ウインドウクラスを登録します... ");
        if (!plat::IsVideoStarted() || !RegisterMainWindowClass()) {
            WriteLogText("ウインドウクラスの登録に失敗しました\n");
            SetQuitRequestFlag();
            return -1;
        }
        WriteLogText("登録に成功しました\n");
        if (!s.windowTitle[0]) snprintf(s.windowTitle, sizeof s.windowTitle, "%s", kDefaultTitle);

        int screenWidth = 0, screenHeight = 0;
        ScreenSize(screenWidth, screenHeight);
        QvWindow* window = nullptr;
        if (s.windowed) {
            WriteLogText("ウインドウモード起動用のウインドウを作成します\n");
            KeepMouseCursorSetting(1);
            double scale = EffectiveWindowScale();
            uint32_t style = MainWindowStyle(1), exStyle = MainWindowExStyle(1);
            plat::DesktopMode desktop = plat::GetDesktopMode();
            plat::Rect r =
                PlaceWindow(ScaledClientSide(screenWidth, scale), ScaledClientSide(screenHeight, scale),
                            style, exStyle, desktop.width, desktop.height);
            window = plat::CreateWindow(exStyle, s.className, s.windowTitle, style, r.left, r.top,
                                        r.right - r.left, r.bottom - r.top);
        } else {
            WriteLogText("フルスクリーンモード用のウインドウを作成します\n");
            KeepMouseCursorSetting(0);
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
        ApplyAltEnterToMainWindow();
        hook::OnMainWindowCreated_NoLock(window);
        ApplyWindowIcon(window);
        if (!s.hidden) {
            plat::ShowWindow(window, plat::ShowCommand::Show);
            plat::UpdateWindow(window);
        } else {
            plat::ShowWindow(window, plat::ShowCommand::Hide);
        }
    }

    NoteMainWindowOpened();
    if (!s.windowed) {
        WriteLogText("カーソルを不可視にしました\n");
        plat::SetCursorImage(false);
    }
    WriteLogText("ＩＭＥを無効にしました\n");
    plat::SetImeEnabled(s.mainWindow, false);
    if (s.windowed) RefreshMainWindowClientRect();
    NoteDoubleByteRule();
    ApplyMouseCursorSetting();

    if (!s.userWindow) {
        if (!s.hidden) plat::BringWindowToTop(s.mainWindow);
        uint32_t start = plat::MilliClock();
        while (plat::MilliClock() - start < kCreationPumpMs) {
            ProcessMessage_NoLock();
            plat::SleepMs(1);
        }
        if (!s.hidden) FitMainWindowToScreen();
        EndMainWindowCreation();
    }

    return StartMessagePumpThreadLogged();
}
