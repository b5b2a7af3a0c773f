// The main window's record, its style presets, its place on the desktop and the window
// queries. Creation is in window_startup.cpp; applying a mode in window_modes.cpp.
#include "app/main_window.h"

#include <algorithm>
#include <cstdio>

#include "app/engine_settings.h"
#include "base/entry.h"
#include "base/log.h"
#include "base/text_routines.h"
#include "app/subsystem_hooks.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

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

constexpr int kCloseStateNormal = 0;
constexpr int kCloseStateShuttingDown = 1;
constexpr int kCloseStateRequested = 4;  // the user asked to close; the window was kept

// Window state that the clearing at start-up empties (the settings are in engine_settings.h).
struct MainWindowState {
    void* moduleInstance;
    uint32_t mainThreadId;
    Rect clientRect;  // screen coordinates, windowed mode
    int desktopWidth;
    int desktopHeight;
    int desktopBits;
    int active;
    int closeState;
    int closePosted;
    int creating;
    int classRegistered;
    int doubleByteRule;  // 2 the Korean rule, 1 the Shift-JIS rule
    int destroyed;
    int displayChangeSeen;
    int modeChangeInProgress;
    int visibleStyle;  // the style has been applied once; windowed style then shows WS_VISIBLE
};

MainWindowState g_window;
// The program's module: Linux has no module handle, so a fixed non-null value stands for it.
const char g_moduleMarker = 0;

const StylePreset& CurrentPreset() {
    int p = Settings().stylePreset;
    return kStylePresets[(p >= 0 && p < kStylePresetCount) ? p : 0];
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

}  // namespace

bool HasOwnWindow() {
    return Settings().mainWindow && !Settings().userWindow;
}

void ScreenSize(int& width, int& height) {
    hook::QueryScreenSize_NoLock(&width, &height);
}

// The outer rectangle for a client size centred on the desktop, or at the fixed position.
plat::Rect PlaceWindow(int clientWidth, int clientHeight, uint32_t style, uint32_t exStyle, int desktopWidth,
                       int desktopHeight) {
    plat::Rect r{0, 0, clientWidth, clientHeight};
    plat::AdjustWindowRect(r, style, exStyle, false);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = r.left + (desktopWidth - width) / 2, y = r.top + (desktopHeight - height) / 2;
    if (Settings().fixedPosition) x = Settings().fixedX, y = Settings().fixedY;
    return plat::Rect{x, y, x + width, y + height};
}

// ---------------------------------------------------------------- the record

void ResetMainWindowState() {
    g_window = MainWindowState{};
}

// Start-up's part: the module and the main thread.
void NoteModuleAndMainThread() {
    g_window.moduleInstance = const_cast<char*>(&g_moduleMarker);
    g_window.mainThreadId = plat::CurrentThreadId();
}

void NoteDesktopMode() {
    plat::DesktopMode desktop = plat::GetDesktopMode();
    g_window.desktopWidth = desktop.width;
    g_window.desktopHeight = desktop.height;
    g_window.desktopBits = desktop.bitsPerPixel;
}

bool IsMainThread() {
    return plat::CurrentThreadId() == g_window.mainThreadId;
}

void NoteDoubleByteRule() {
    g_window.doubleByteRule = plat::OemCodePage() == 949 ? 2 : 1;
}

bool RegisterMainWindowClass() {
    if (!plat::RegisterWindowClass(Settings().className, EngineWindowProc)) return false;
    g_window.classRegistered = 1;
    return true;
}
bool IsMainWindowClassRegistered() {
    return g_window.classRegistered != 0;
}
void UnregisterMainWindowClass() {
    plat::UnregisterWindowClass(Settings().className);
    g_window.classRegistered = 0;
}

void BeginMainWindowCreation() {
    g_window.creating = 1;
}
void EndMainWindowCreation() {
    g_window.creating = 0;
}
bool IsMainWindowBeingCreated() {
    return g_window.creating != 0;
}

void NoteMainWindowOpened() {
    g_window.closePosted = 0;
    g_window.active = 1;
    g_window.closeState = kCloseStateNormal;
}
void NoteMainWindowDestroyed() {
    g_window.destroyed = 1;
}

int IsMainWindowActive() {
    return g_window.active;
}
void SetMainWindowActive(int active) {
    g_window.active = active;
}

void BeginMainWindowShutDown() {
    g_window.closeState = kCloseStateShuttingDown;
}
bool IsMainWindowShuttingDown() {
    return g_window.closeState == kCloseStateShuttingDown;
}
// A request already recorded stays; one during shut-down is not recorded.
void NoteMainWindowCloseRequest() {
    if (g_window.closeState == kCloseStateNormal) g_window.closeState = kCloseStateRequested;
}

Rect MainWindowClientRect() {
    return g_window.clientRect;
}
// The stored rectangle stays as it was when the window cannot be asked.
void RefreshMainWindowClientRect() {
    ReadClientRect(g_window.clientRect);
}
void SetMainWindowClientRect(const Rect& rect) {
    g_window.clientRect = rect;
}

void BeginModeChange() {
    g_window.modeChangeInProgress = 1;
    g_window.displayChangeSeen = 0;
}
void EndModeChange() {
    g_window.modeChangeInProgress = 0;
}
bool IsModeChangeInProgress() {
    return g_window.modeChangeInProgress != 0;
}
void NoteDisplayChange() {
    g_window.displayChangeSeen = 1;
}
void ForgetDisplayChange() {
    g_window.displayChangeSeen = 0;
}
bool IsDisplayChangeSeen() {
    return g_window.displayChangeSeen != 0;
}

bool WindowedStyleShowsVisible() {
    return g_window.visibleStyle != 0;
}
void LetWindowedStyleShowVisible() {
    g_window.visibleStyle = 1;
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
        // The placement follows the window only where drawing on the front lands on the desktop
        // (not on screens held in memory, nor on a temporary primary).
        Rect placed{};
        if (hook::GetFrontBufferPlacement_NoLock(&placed) == 0) hook::SetDrawTargetRect_NoLock(&placed);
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

// Whether the engine's own close request is on its way (tests set it without posting).
void SetMainWindowClosePosted(int posted) {
    g_window.closePosted = posted;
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
int GetDoubleByteRule_NoLock() {
    return g_window.doubleByteRule;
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
