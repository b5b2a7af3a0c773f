// The input method's state as the engine keeps it: whether the main window's input method is
// switched on, which follows the key-input lines (on with the first, off with the last).
#include "app/main_window.h"
#include "input/input_devices.h"
#include "platform/window.h"

namespace {

struct ImeState {
    int enabled;  // the last value given to the window; off after start-up
};
ImeState g_ime;

}  // namespace

void ResetImeState() {
    g_ime = ImeState{};
}

int SetImeEnabled_NoLock(int flag) {
    if (flag == g_ime.enabled) return 0;
    plat::SetImeEnabled(GetMainWindowHwnd_NoLock(), flag != 0);
    g_ime.enabled = flag;
    return 0;
}
