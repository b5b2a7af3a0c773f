// Platform layer, input module: the one call the window module makes into it. The desktop's
// events are taken in on the video thread; the input module keeps key and button states and
// wakes device events from the ones that concern it.
#pragma once

#include <SDL.h>

namespace plat {

// Sees every desktop event before the window module turns it into messages; altEnterTaken: the
// event's window takes Alt+Enter for itself (SetWindowTakesAltEnter). False for an event the
// window is not to see: a repeat of the Enter of an Alt+Enter it took.
bool TakeInInputEvent(const SDL_Event& e, bool altEnterTaken);
// A window goes: the releases of the keys and buttons held in it will never arrive.
void ForgetHeldInput();
// Starts SDL's joystick subsystems (flags) with pads read whether or not the window has the
// focus; false when they cannot start.
bool StartJoystickSubsystem(uint32_t flags);

}  // namespace plat
