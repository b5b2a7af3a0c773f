// Platform layer, input module: input made up for tests, taking the real path without a device:
// key events of a key code put on the desktop's queue, and virtual pads that tests attach, move
// and read the rumble of, through SDL's virtual joysticks.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/input_keys.h"
#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {

namespace {

// A pad's number is its index in g_testPads. Entries stay after a detach with a null handle, so
// numbers already given out keep their meaning.
struct TestPad {
    SDL_JoystickID id;
    SDL_Joystick* handle;  // kept open so its state can be set
    int strong, weak;
};
std::vector<TestPad>& g_testPads = *new std::vector<TestPad>;
std::mutex g_testPadMutex;  // the rumble arrives on SDL's thread

// Null for a number out of range and for a detached pad. The pointer is into the vector, so the
// next AttachTestPad may invalidate it.
TestPad* FindTestPad(int pad) {
    return pad >= 0 && size_t(pad) < g_testPads.size() && g_testPads[size_t(pad)].handle
               ? &g_testPads[size_t(pad)]
               : nullptr;
}

// The user value is the slot number, not a pointer, because the vector may move its entries as it
// grows. Rumble for a slot not yet pushed is dropped.
int SDLCALL OnTestPadRumble(void* user, uint16_t strong, uint16_t weak) {
    size_t pad = size_t(reinterpret_cast<uintptr_t>(user));
    std::lock_guard<std::mutex> g(g_testPadMutex);
    if (pad < g_testPads.size()) {
        g_testPads[pad].strong = strong;
        g_testPads[pad].weak = weak;
    }
    return 0;
}

}  // namespace

// False for a dead window, for video not started and for a code without a row. SDL_PushEvent gives
// 0 for a filtered event and a negative value on error, so 1 alone counts as success.
bool InjectKeyCode(QvWindow* window, int keyCode, bool down, bool japaneseLayout) {
    QvWindow* w = Live(window);
    if (!w || !IsVideoStarted()) return false;
    SDL_Keycode symbol = 0;
    const KeyRow* r = KeyRowForCode(keyCode, japaneseLayout, &symbol);
    if (!r) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = w->sdlId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = r->scancode;
    e.key.keysym.sym = symbol;
    return SDL_PushEvent(&e) == 1;
}

// An attached pad holds one reference on both SDL subsystems, which DetachTestPad gives back; the
// failure path below gives it back at once.
int AttachTestPad(const TestPadDesc& desc) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return -1;
    // The slot goes into userdata before the entry exists, so it must equal the index push_back
    // fills at the end.
    size_t slot = g_testPads.size();
    SDL_VirtualJoystickDesc v;
    memset(&v, 0, sizeof v);
    v.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    v.name = desc.name;
    v.userdata = reinterpret_cast<void*>(uintptr_t(slot));
    if (desc.gameController) {
        v.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        v.naxes = SDL_CONTROLLER_AXIS_MAX;
        v.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit per button or axis, the lowest ones set: six axes give (1 << 6) - 1 = 0x3F.
        v.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        v.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        v.Rumble = OnTestPadRumble;
    } else {
        // No rumble callback is set here, so strong and weak stay 0 for such a pad.
        v.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        v.naxes = uint16_t(desc.axes);
        v.nhats = uint16_t(desc.hats);
        v.nbuttons = uint16_t(desc.buttons);
    }
    int index = SDL_JoystickAttachVirtualEx(&v);
    SDL_Joystick* handle = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!handle) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        return -1;
    }
    std::lock_guard<std::mutex> g(g_testPadMutex);
    g_testPads.push_back(TestPad{SDL_JoystickInstanceID(handle), handle, 0, 0});
    return int(slot);
}

bool DetachTestPad(int pad) {
    TestPad* t = FindTestPad(pad);
    if (!t) return false;
    SDL_Joystick* handle = t->handle;
    t->handle = nullptr;
    int index = -1;
    // Device indexes shift as joysticks come and go, so the current one is looked up by the
    // instance id kept at attach.
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == t->id) index = i;
    SDL_JoystickClose(handle);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    return true;
}

// Clamped before narrowing: 40000 becomes 32767, where a bare cast would wrap to -25536. SDL
// applies the value at its next joystick update.
bool SetTestPadAxis(int pad, int axis, int value) {
    TestPad* t = FindTestPad(pad);
    return t && SDL_JoystickSetVirtualAxis(t->handle, axis, int16_t(std::clamp(value, -32768, 32767))) == 0;
}

bool SetTestPadButton(int pad, int button, bool down) {
    TestPad* t = FindTestPad(pad);
    return t && SDL_JoystickSetVirtualButton(t->handle, button, down ? 1 : 0) == 0;
}

bool SetTestPadHat(int pad, int hat, int bits) {
    TestPad* t = FindTestPad(pad);
    return t && SDL_JoystickSetVirtualHat(t->handle, hat, uint8_t(bits)) == 0;
}

// Still answers for a detached pad, with the last values received; on false the outputs are left
// as they were.
bool GetTestPadRumble(int pad, int& strong, int& weak) {
    std::lock_guard<std::mutex> g(g_testPadMutex);
    if (pad < 0 || size_t(pad) >= g_testPads.size()) return false;
    strong = g_testPads[size_t(pad)].strong;
    weak = g_testPads[size_t(pad)].weak;
    return true;
}

}  // namespace plat
