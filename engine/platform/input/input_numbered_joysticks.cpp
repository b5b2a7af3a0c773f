// Platform layer, input module: the joysticks a program reads by number, without an input
// object, as the multimedia joystick functions read them.
#include <SDL.h>

#include <algorithm>
#include <mutex>

#include "platform/input/input.h"
#include "platform/input/input_internal.h"

namespace plat {

namespace {

// The numbered joysticks read by position, opened at their first read.
std::mutex g_numberedMutex;
SDL_Joystick* g_numbered[kMaxPads] = {};
constexpr int kNumberedJoystickButtons = 24;

// The multimedia joystick functions need no object: the subsystem stays up once asked for.
bool NumberedJoysticksStarted() {
    static const bool started = StartJoystickSubsystem(SDL_INIT_JOYSTICK);
    return started;
}

}  // namespace

// ---------------------------------------------------------------- joysticks by number

bool GetJoystickCaps(int id, JoystickCaps& out) {
    if (!NumberedJoysticksStarted() || id < 0 || id >= kMaxPads || id >= SDL_NumJoysticks()) return false;
    SDL_Joystick* j = SDL_JoystickOpen(id);
    if (!j) return false;
    out.axes = SDL_JoystickNumAxes(j);
    out.buttons = SDL_JoystickNumButtons(j);
    out.hats = SDL_JoystickNumHats(j);
    out.hasZ = out.axes >= 3;
    out.hasR = out.axes >= 4;
    SDL_JoystickClose(j);
    return true;
}

bool ReadJoystickPosition(int id, JoystickPosition& out) {
    out = JoystickPosition{};
    if (!NumberedJoysticksStarted() || id < 0 || id >= kMaxPads) return false;
    std::lock_guard<std::mutex> g(g_numberedMutex);
    SDL_Joystick*& open = g_numbered[id];
    SDL_JoystickID wanted = id < SDL_NumJoysticks() ? SDL_JoystickGetDeviceInstanceID(id) : -1;
    // The number may now name another joystick (one was unplugged before it): reopen.
    if (open && (wanted < 0 || SDL_JoystickInstanceID(open) != wanted || !SDL_JoystickGetAttached(open))) {
        SDL_JoystickClose(open);
        open = nullptr;
    }
    if (wanted < 0) return false;
    if (!open) open = SDL_JoystickOpen(id);
    if (!open) return false;
    SDL_JoystickUpdate();
    uint32_t* axes[4] = {&out.x, &out.y, &out.z, &out.r};
    int naxes = SDL_JoystickNumAxes(open);
    for (int i = 0; i < 4; ++i)
        *axes[i] = i < naxes ? uint32_t(SDL_JoystickGetAxis(open, i) + 32768) : 0x8000u;
    int nbuttons = std::min(kNumberedJoystickButtons, SDL_JoystickNumButtons(open));
    for (int i = 0; i < nbuttons; ++i)
        if (SDL_JoystickGetButton(open, i)) out.buttons |= 1u << i;
    return true;
}

}  // namespace plat
