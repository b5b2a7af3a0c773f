// How start-up wires the graphics subsystem into the window layer.
#pragma once

// Fills the window layer's graph hooks with what the graphics subsystem has built.
void RegisterGraphicsHooks();
