// The main window's record, its style presets, its place on the desktop and the window
// queries. Creation is in window_startup.cpp; applying a mode in window_modes.cpp.
#include "app/main_window.h"

#include <cstdio>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "base/memory.h"
#include "app/subsystem_hooks.h"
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
static_assert(int(sizeof kStylePresets / sizeof kStylePresets[0]) == kStylePresetCount);

MainWindowState g_window;
// The program's module: Linux has no module handle, so a fixed non-null value stands for it.
const char g_moduleMarker = 0;

const StylePreset& CurrentPreset() {
    int p = Settings().stylePreset;
    return kStylePresets[(p >= 0 && p < kStylePresetCount) ? p : 0];
}

}  // namespace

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
    // The area as the program gave it, cut again to the moved window.
    Rect area = GetDrawAreaCopy();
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
