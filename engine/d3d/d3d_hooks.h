// The 3D back end's place in the engine's start-up.
#pragma once

// Installs the back end's operations in the draw settings and the screen.
void RegisterDirect3DSubsystem();
// Makes the GL context of a device the coming start-up will take, before the window is shown,
// so the window's first frame does not wait for it; nothing where the device will not be taken.
void PrepareDirect3DContext();
