// The bridge between software drawing and display surfaces: the current 2D draw target, and
// around one software draw the memory images laid over locked surface memory (through the
// system-memory work surfaces where the draw reads video memory), or the plain copy a draw
// needs instead when it has no software work to do. Callers hold the library lock.
#pragma once

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "platform/ddraw.h"

namespace screen {

// The 2D draw target: its surface (null for a memory-image graph), its place in that surface,
// its memory image when it has one with pixels, and whether the surface is in video memory.
struct Target2D {
    plat::dd::Surface* surface;
    int offsetX, offsetY;
    MEMIMG* image;
    int inVideoMemory;
};
Target2D CurrentTarget2D();

// What a draw between Begin and End uses.
struct SoftBlitBridge {
    int direct;  // 1: no software work; the caller copies with BltFast below
    plat::dd::Surface* directSource;
    plat::Rect directSourceRect;  // in the source body
    plat::dd::Surface* directDest;
    int directX, directY;  // in the destination surface
    MEMIMG* dest;          // addressed in draw-target coordinates
    const MEMIMG* source;  // addressed in tile coordinates; null without a tile
};

// 0 when the caller may draw (or, with direct, copy); -1 when the clipped destination is empty,
// the display's pixels need a format conversion this build does not make, or a lock fails (then
// nothing is left locked and End is not called). In software rendering 0 at once.
int BeginSoftwareBlit(const Surface2DRecord* tile, int directAllowed, const Rect* sourceRect,
                      const Rect* destRect, int skipCopyBack);
int EndSoftwareBlit();
const SoftBlitBridge& Bridge();

}  // namespace screen
