// How start-up wires the network into the window layer.
#pragma once

// Fills the window layer's network hooks: the shut-down, the pump of the per-pass upkeep and
// the dispatch of socket messages that reach the main window.
void RegisterNetworkHooks();
