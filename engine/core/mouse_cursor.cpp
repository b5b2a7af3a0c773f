// The mouse cursor and the wheel counter.
#include "core/mouse_cursor.h"

#include "QvLib.h"
#include "core/entry.h"

namespace {
struct MouseCursorState {
    int wheelCount;  // notches since the last read
};
MouseCursorState g_mouse;
}  // namespace

void CountMouseWheelMessage(int wheelDelta) { g_mouse.wheelCount += wheelDelta > 0 ? 1 : -1; }

void ResetMouseCursorState() { g_mouse = MouseCursorState{}; }

// ---------------------------------------------------------------- bodies

int TakeMouseWheelCount_NoLock() {
    int count = g_mouse.wheelCount;
    g_mouse.wheelCount = 0;
    return count;
}

// ---------------------------------------------------------------- entries

int TakeMouseWheelCount() { return LockedCall([&] { return TakeMouseWheelCount_NoLock(); }); }
