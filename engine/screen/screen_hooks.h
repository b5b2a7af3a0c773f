// How the screen joins the window layer's tables of operations (app/subsystem_hooks.h).
#pragma once

#include "app/subsystem_hooks.h"

namespace screen {

void FillScreenHooks(ScreenHooks& hooks);
// The graph table's slots that the screen serves; whoever registers the graph table fills
// these in too.
void FillScreenGraphHooks(GraphHooks& hooks);
// Registers the screen table.
void RegisterScreenSubsystem();

}  // namespace screen
