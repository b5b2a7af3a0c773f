// Window mode and style settings. Before start-up each only stores its value and start-up
// builds the window from them; with the engine's window in windowed mode a change of style,
// scale or sizing is applied at once.
#include "app/window_modes.h"

#include "app/engine_settings.h"
#include "base/entry.h"
#include "life/library_life.h"
#include "app/main_window.h"
#include "app/mouse_cursor.h"
#include "app/subsystem_hooks.h"
#include "platform/window.h"

namespace {

constexpr int kStylePresetCount = 7;
constexpr int kAdoptedScreenBits = 32;

void ApplyStyleIfWindowed() {
    if (Settings().windowed) ApplyWindowStyle();
}

}  // namespace

// ---------------------------------------------------------------- bodies

int SetWindowModeSwitchable_NoLock(int flag, void (*callback)(void* data), void* data) {
    EngineSettings& s = Settings();
    s.modeSwitchable = flag;
    s.modeSwitchCallback = callback;
    s.modeSwitchData = data;
    ApplyStyleIfWindowed();
    return 0;
}

int SetWindowStylePreset_NoLock(int preset) {
    if (preset < 0 || preset >= kStylePresetCount) return -1;
    Settings().stylePreset = preset;
    ApplyStyleIfWindowed();
    if (QvWindow* window = Settings().mainWindow) plat::UpdateWindow(window);
    return 0;
}

int SetWindowSizable_NoLock(int flag) {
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
    double next = scale > 0.0 ? scale : 1.0;
    if (next == s.windowScale) return 0;
    s.windowScale = next;
    ApplyStyleIfWindowed();
    return 0;
}

double GetWindowScale_NoLock() {
    EngineSettings& s = Settings();
    if (!s.windowed) return 1.0;
    if (s.windowScale <= 0.0) s.windowScale = 1.0;
    return s.windowScale;
}

int SetWindowFixedPosition_NoLock(int x, int y) {
    EngineSettings& s = Settings();
    s.fixedX = x;
    s.fixedY = y;
    s.fixedPosition = 1;
    return 0;
}

int SetWindowVisible_NoLock(int flag) {
    EngineSettings& s = Settings();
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
    if (IsLibraryInitialized_NoLock() || !window) return -1;
    EngineSettings& s = Settings();
    s.mainWindow = window;
    s.userWindow = 1;
    ChangeWindowMode_NoLock(1);
    plat::Rect client{};
    plat::GetClientRect(window, client);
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
    hook::SetMouseNearTopFlag_NoLock(y < kFullScreenMenuReach ? 1 : 0);
    hook::SetGdiVisibleMode_NoLock(hook::GetGdiVisibleMode_NoLock());
    SetMouseCursorVisible_NoLock(MainWindow().cursorVisible);
    SetMenuBarVisible_NoLock(hook::GetMenuHidden_NoLock() ? 0 : 1);
    return 0;
}

// ---------------------------------------------------------------- entries

int ChangeWindowMode(int flag) {
    return LockedCall([&] { return ChangeWindowMode_NoLock(flag); });
}
int SetWindowModeSwitchable(int flag, void (*callback)(void* data), void* data) {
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
