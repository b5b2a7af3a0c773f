// The subsystems that are built into the engine, registered with the window layer before the
// program's first call, so settings made before start-up already reach them.
#pragma once

void RegisterBuiltSubsystems();
