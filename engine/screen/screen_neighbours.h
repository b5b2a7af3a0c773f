// What the screen module calls in the subsystems built on it: graph management, the 3D
// device, 2D surface records, fonts, the console, palettes and the draw target's choice. Each fills
// in its slots when it starts; an empty slot does what the subsystem's absence does.
#pragma once

#include "QvLib.h"

namespace screen {

struct ScreenNeighbourOps {
    // graphs and their management
    int (*deleteAllGraphs)();
    int (*initGraphManage)();
    int (*termGraphManage)();
    // the 3D device
    int (*initDirect3D)();
    int (*termDirect3D)();
    int (*flushVertexBatch)();
    int (*endScene)();
    // the device's render target: the mask canvas while masked drawing is active, else the target
    int (*resetRenderTarget)(int maskActive);
    // around a display rebuild: the device let go (handles and states kept), then taken again
    int (*releaseDirect3D)();
    int (*reacquireDirect3D)();
    // 2D surface records: delete them all, or release / re-create every record's storage
    int (*deleteAllSurfaces2D)();
    int (*releaseSurface2DImages)();
    int (*recreateSurface2DImages)();
    // the default font: note its size and thickness (0 when there is one), set them back
    int (*noteDefaultFont)(int* size, int* thickness);
    int (*setDefaultFontSizeThick)(int size, int thickness);
    // the console and the palette of 8-bit screens
    int (*initScreenConsole)();
    int (*drawScreenConsole)();
    int (*createScreenPalette)();
    // the draw target's choice and the first clear of the screen
    int (*setDrawTarget)(int target);
    int (*clearDrawTargetAndPresent)();
};

// Installs the table (null empties it); the slots are read at each call.
void SetScreenNeighbourOps(const ScreenNeighbourOps* ops);
const ScreenNeighbourOps& Neighbours();

// Calls a slot of the table, or gives what the subsystem's absence gives.
template <class Slot, class... Args>
int CallSlot(Slot slot, int absent, Args... args) {
    return slot ? slot(args...) : absent;
}

}  // namespace screen
