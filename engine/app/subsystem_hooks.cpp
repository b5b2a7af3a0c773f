// The registered operations of the subsystems above the window layer, and what each call
// gives while its subsystem is absent: nothing to start or stop, no graph, no screen
// surface, no sound device, no socket.
#include "app/subsystem_hooks.h"

#include <algorithm>
#include <iterator>

#include "app/engine_settings.h"
#include "platform/window/window.h"

// ---------------------------------------------------------------- the tables

namespace {
#define QV_HOOK_TABLE_STATE(Subject, ROWS) Subject##Hooks g_##Subject##Hooks{};
QV_HOOK_TABLES(QV_HOOK_TABLE_STATE)
#undef QV_HOOK_TABLE_STATE
}  // namespace

#define QV_HOOK_MERGE(ret, name, params, args, absentValue) \
    if (hooks.name) target.name = hooks.name;
#define QV_HOOK_TABLE_REGISTER(Subject, ROWS)                    \
    void Register##Subject##Hooks(const Subject##Hooks& hooks) { \
        Subject##Hooks& target = g_##Subject##Hooks;             \
        ROWS(QV_HOOK_MERGE)                                      \
    }                                                            \
    void Forget##Subject##Hooks() {                              \
        g_##Subject##Hooks = Subject##Hooks{};                   \
    }
QV_HOOK_TABLES(QV_HOOK_TABLE_REGISTER)
#undef QV_HOOK_TABLE_REGISTER

namespace hook {
#define QV_HOOK_TABLE_CALLS(Subject, ROWS) ROWS(QV_HOOK_CALL_DEF_##Subject)
#define QV_HOOK_CALL_DEF(table, ret, name, params, args, absentValue) \
    ret name params {                                                 \
        if (table.name) return table.name args;                       \
        return absentValue;                                           \
    }
#define QV_HOOK_CALL_DEF_Graph(...) QV_HOOK_CALL_DEF(g_GraphHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Screen(...) QV_HOOK_CALL_DEF(g_ScreenHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Movie(...) QV_HOOK_CALL_DEF(g_MovieHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Input(...) QV_HOOK_CALL_DEF(g_InputHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Sound(...) QV_HOOK_CALL_DEF(g_SoundHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Network(...) QV_HOOK_CALL_DEF(g_NetworkHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Menu(...) QV_HOOK_CALL_DEF(g_MenuHooks, __VA_ARGS__)
#define QV_HOOK_CALL_DEF_Console(...) QV_HOOK_CALL_DEF(g_ConsoleHooks, __VA_ARGS__)
QV_HOOK_TABLES(QV_HOOK_TABLE_CALLS)
}  // namespace hook

// ---------------------------------------------------------------- the absences that keep state

namespace {
constexpr int kDefaultScreenWidth = 640;
constexpr int kDefaultScreenHeight = 480;
constexpr int kDefaultScreenBits = 32;
// The screen size last asked for; nothing is built from it.
int g_screenWidth = kDefaultScreenWidth;
int g_screenHeight = kDefaultScreenHeight;
int g_requestedColorBits = 0;  // 0 until a screen mode names a depth
bool g_heldKeys[256];          // by key code; mouse buttons take the codes 1, 2 and 4
int g_menuHidden = 0;
}  // namespace

namespace absent {

int QueryScreenSize(int* width, int* height) {
    if (width) *width = g_screenWidth;
    if (height) *height = g_screenHeight;
    return 0;
}
int GetScreenSizeAndDepth(int* width, int* height, int* bits) {
    QueryScreenSize(width, height);
    if (bits) *bits = kDefaultScreenBits;
    return 0;
}
int GetMainColorBits() {
    return g_requestedColorBits;
}
int ChangeScreenMode(int width, int height, int bits, int) {
    if (bits >= 0) g_requestedColorBits = bits;
    if (width > 0 && height > 0) {
        g_screenWidth = width;
        g_screenHeight = height;
    }
    return 0;
}
// Without a screen a mode is rebuilt at once; the display reports it as a new mode would.
int ApplyScreenMode() {
    if (QvWindow* window = Settings().mainWindow)
        plat::PostMessage(
            window, plat::kMsgDisplayChange, kDefaultScreenBits,
            plat::LParam(uint32_t(g_screenWidth & 0xFFFF) | (uint32_t(g_screenHeight & 0xFFFF) << 16)));
    return 0;
}
int GetDrawClipRect(Rect* rect) {
    if (rect) *rect = Rect{0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
    return 0;
}

int GetFirstPressedKey() {
    for (int code = 1; code < 256; ++code)
        if (g_heldKeys[code]) return code;
    return 0;
}
void NoteHeldKeyMessage(uint32_t message, uintptr_t wParam) {
    constexpr int kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;
    switch (message) {
        case plat::kMsgKeyDown:
        case plat::kMsgSysKeyDown:
        case plat::kMsgKeyUp:
        case plat::kMsgSysKeyUp:
            g_heldKeys[wParam & 0xFF] = message == plat::kMsgKeyDown || message == plat::kMsgSysKeyDown;
            break;
        case plat::kMsgLButtonDown:
            g_heldKeys[kLeftButton] = true;
            break;
        case plat::kMsgLButtonUp:
            g_heldKeys[kLeftButton] = false;
            break;
        case plat::kMsgRButtonDown:
            g_heldKeys[kRightButton] = true;
            break;
        case plat::kMsgRButtonUp:
            g_heldKeys[kRightButton] = false;
            break;
        case plat::kMsgMButtonDown:
            g_heldKeys[kMiddleButton] = true;
            break;
        case plat::kMsgMButtonUp:
            g_heldKeys[kMiddleButton] = false;
            break;
        case plat::kMsgActivateApp:
            // Releases that happen while another window has the focus never reach us.
            if (wParam == 0) std::fill(std::begin(g_heldKeys), std::end(g_heldKeys), false);
            break;
        default:
            break;
    }
}

int SetMenuHidden(int hidden) {
    g_menuHidden = hidden;
    return 0;
}
int GetMenuHidden() {
    return g_menuHidden;
}

}  // namespace absent
