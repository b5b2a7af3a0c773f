// The bridge between software drawing and display surfaces: the current 2D draw target, and
// around one software draw the memory images laid over locked surface memory (through the
// system-memory work surfaces where pixels must be converted or a source is in video memory),
// or the plain copy a draw needs instead when it has no software work to do. Callers hold the
// library lock.
#pragma once

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "platform/display/display.h"

namespace screen {

// The 2D draw target: its surface (null for a memory-image graph), its place in that surface,
// its memory image when it has one with pixels, whether the surface is in video memory, and
// whether the surface holds an alpha byte above each pixel's colour (a texture made with alpha).
struct Target2D {
    plat::dd::Surface* surface;
    int offsetX, offsetY;
    MEMIMG* image;
    MEMIMG* zImage;  // its Z buffer's memory image, when it has pixels
    int inVideoMemory;
    int alphaChannel = 0;
};
// Selects the 2D target: -4 the front buffer, -2 the back buffer, or a graph (-1 for an invalid
// one). Leaving the front buffer with the temporary primary on stops its copy timer and shows
// it; choosing it takes the window clipper off the primary (a shared desktop) or, with the
// temporary primary, puts it on and starts the timer; any other target puts the clipper on.
int SetDrawTarget2D(int newTarget, int previous);
// The draw settings' target, selected first when it changed since the last selection.
Target2D CurrentTarget2D();
// The target last selected, 0 before any.
int RecordedTarget2D();

// A draw on a target the program placed (SetDrawTargetRect) lands moved by the placement on the
// 2D roads as on the device. For the time of one draw the draw area is cut to the part of it the
// placement keeps on the target, so that no road draws past the target's edges; the bridge moves
// a surface's drawing by the placement itself, and PlacedImage moves a memory image.
class PlacedDrawArea {
  public:
    PlacedDrawArea();
    ~PlacedDrawArea();
    PlacedDrawArea(const PlacedDrawArea&) = delete;
    PlacedDrawArea& operator=(const PlacedDrawArea&) = delete;
    // Whether any of the draw area lies on the target.
    bool Lands() const { return lands_; }

  private:
    Rect noted_{};
    bool narrowed_ = false;
    bool lands_ = true;
};
// The draw area cut to the part of it the program's placement keeps on the target, in draw-target
// positions: the area the 2D roads draw in for the time of one draw. False, with an empty area at
// the draw area's corner, when none of it lands.
bool PlacedDrawAreaOnTarget(Rect* area);
// The target's memory image (or its Z image) as the placement moves drawing on it: the image
// itself where the placement moves nothing, else a view written into view, addressed in
// draw-target positions. Null for null.
MEMIMG* PlacedImage(MEMIMG* image, MEMIMG* view);
// A draw's rectangle in draw-target positions, presented on the software front buffer where the
// placement put it.
int PresentPlacedPrimaryRect(const Rect* affected);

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
// the display's pixels need a format conversion that cannot be made in place (24-bit and palette
// displays) or through the work surfaces, or a lock fails (then nothing is left locked and End is
// not called). In software rendering 0 at once. On displays whose pixels differ from the memory
// images' formats the area goes through work surface 1 converted both ways, and color1 and
// color2 (either may be null) are converted from the display's format to the memory images';
// skipCopyBack lets a draw that overwrites its whole area skip reading it in there.
int BeginSoftwareBlit(const Surface2DRecord* tile, int directAllowed, const Rect* sourceRect,
                      const Rect* destRect, int skipCopyBack, uint32_t* color1 = nullptr,
                      uint32_t* color2 = nullptr);
// Whether a draw into destRect has nothing to show: the rectangle cut to the draw area is empty,
// or the target's placement puts what is left wholly off the target's surface. Such a draw
// answers 0 without locking, as on the other roads. Never in software rendering.
bool BlitShowsNothing(const Rect* destRect);
int EndSoftwareBlit();
const SoftBlitBridge& Bridge();

// For 3D drawing on surfaces: the target's depth surface (the back buffer's, or a graph's) as a
// depth image of width x height addressed as the bridge's destination is, locked until
// EndTargetZImage. Null when the target has none (the front buffer, a graph without one) or
// it cannot be laid out so.
MEMIMG* BeginTargetZImage(int width, int height);
void EndTargetZImage();

}  // namespace screen
