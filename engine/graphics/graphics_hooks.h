// How start-up wires the graphics subsystem into the window layer.
#pragma once

struct GraphHooks;

// Sets the graph-hook slots of what the graphics subsystem has built, leaving the others.
void FillGraphicsHooks(GraphHooks& hooks);
// Registers a graph table of those slots alone.
void RegisterGraphicsHooks();
