// The mouse cursor: whether it shows (the program's setting, overruled while the menu bar
// needs it), its position in drawing-area pixels, and the wheel counter.
#include "app/mouse_cursor.h"

#include "QvLib.h"
#include "app/engine_settings.h"
#include "base/entry.h"
#include "app/main_window.h"
#include "app/subsystem_hooks.h"
#include "platform/window/window.h"

namespace {
struct MouseCursorState {
    int requested = 0;   // the program's setting
    int shown = 1;       // as last applied; the desktop starts with the cursor showing
    int wheelCount = 0;  // notches since the last read
};
MouseCursorState g_mouse;
}  // namespace

void CountMouseWheelMessage(int wheelDelta) {
    g_mouse.wheelCount += wheelDelta > 0 ? 1 : -1;
}

// The cleared state block holds a shown state of 0, so the next setting is applied to the
// desktop even when the cursor was hidden before start-up.
void ResetMouseCursorState() {
    g_mouse = MouseCursorState{};
    g_mouse.shown = 0;
}

void KeepMouseCursorSetting(int flag) {
    g_mouse.requested = flag;
}

int ApplyMouseCursorSetting() {
    return SetMouseCursorVisible_NoLock(g_mouse.requested);
}

// ---------------------------------------------------------------- bodies

int SetMouseCursorVisible_NoLock(int flag) {
    g_mouse.requested = flag;
    // The menu bar stays usable: while it is attached the cursor shows.
    int show = (flag == 1 || hook::ShouldShowMenuBar_NoLock()) ? 1 : 0;
    if (show == g_mouse.shown) return 0;
    if (show) {
        while (plat::ShowCursor(true) < 0) {
        }
    } else {
        while (plat::ShowCursor(false) >= 0) {
        }
    }
    plat::PostMessage(Settings().mainWindow, plat::kMsgSetCursor,
                      reinterpret_cast<uintptr_t>(Settings().mainWindow), 0);
    g_mouse.shown = show;
    return 0;
}

int GetMouseVisibleFlag_NoLock() {
    return g_mouse.requested;
}

int IsMouseCursorHidden_NoLock() {
    return g_mouse.shown ? 0 : 1;
}

int GetMouseCursorPos_NoLock(int* x, int* y) {
    plat::Point p{0, 0};
    plat::GetCursorPos(p);
    if (Settings().windowed) {
        Rect client{};
        GetDrawClientRect_NoLock(&client);
        double scale = EffectiveWindowScale();
        // GetDrawClientRect has already stepped over the toolbar.
        p.x = int((p.x - client.left) / scale);
        p.y = int((p.y - client.top) / scale);
    }
    if (x) *x = p.x;
    if (y) *y = p.y;
    return 0;
}

int SetMouseCursorPos_NoLock(int x, int y) {
    int width = 0, height = 0;
    hook::QueryScreenSize_NoLock(&width, &height);
    x = x < 0 ? 0 : x > width ? width : x;
    y = y < 0 ? 0 : y > height ? height : y;
    if (Settings().windowed) {
        Rect client = MainWindowClientRect();
        x += client.left;
        y += client.top;
    }
    plat::SetCursorPos(x, y);
    return 0;
}

int TakeMouseWheelCount_NoLock() {
    int count = g_mouse.wheelCount;
    g_mouse.wheelCount = 0;
    return count;
}

// ---------------------------------------------------------------- entries

int SetMouseCursorVisible(int flag) {
    return LockedCall([&] { return SetMouseCursorVisible_NoLock(flag); });
}
int GetMouseVisibleFlag() {
    return LockedCall([] { return GetMouseVisibleFlag_NoLock(); });
}
int GetMouseCursorPos(int* x, int* y) {
    return LockedCall([&] { return GetMouseCursorPos_NoLock(x, y); });
}
int SetMouseCursorPos(int x, int y) {
    return LockedCall([&] { return SetMouseCursorPos_NoLock(x, y); });
}
int TakeMouseWheelCount() {
    return LockedCall([&] { return TakeMouseWheelCount_NoLock(); });
}
