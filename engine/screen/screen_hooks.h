// How the screen joins the window layer's tables of operations (app/subsystem_hooks.h).
#pragma once

#include "app/subsystem_hooks.h"

namespace screen {

void FillScreenHooks(ScreenHooks& hooks);
// The graph table's slots that the screen serves; whoever registers the graph table fills
// these in too.
void FillScreenGraphHooks(GraphHooks& hooks);
// Registers the screen table, and tells the draw settings of the screen's arrangement.
void RegisterScreenSubsystem();

}  // namespace screen
