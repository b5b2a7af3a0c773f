// One line a subsystem: each fills its table of operations (app/subsystem_hooks.h) in its
// own folder; a subsystem that is not built has no line and answers as its absence does.
#include "life/subsystems.h"

#include "graphics/graphics_hooks.h"
#include "input/input_devices.h"

void RegisterBuiltSubsystems() {
    RegisterGraphicsHooks();
    RegisterInputSubsystem();
}
