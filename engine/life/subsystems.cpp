// One line a subsystem: each fills its table of operations (app/subsystem_hooks.h) in its
// own folder; a subsystem that is not built has no line and answers as its absence does.
#include "life/subsystems.h"

#include "app/subsystem_hooks.h"
#include "graphics/graphics_hooks.h"
#include "input/input_devices.h"
#include "screen/screen_hooks.h"

void RegisterBuiltSubsystems() {
    // The graph table is filled by two: graphics with its draw settings, the screen with its
    // start and end inside the graphics start-up.
    GraphHooks graphs{};
    FillGraphicsHooks(graphs);
    screen::FillScreenGraphHooks(graphs);
    RegisterGraphHooks(graphs);
    screen::RegisterScreenSubsystem();
    RegisterInputSubsystem();
}
