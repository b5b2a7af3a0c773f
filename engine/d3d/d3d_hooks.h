// The 3D back end's place in the engine's start-up.
#pragma once

// Installs the back end's operations in the draw settings and the screen.
void RegisterDirect3DSubsystem();
