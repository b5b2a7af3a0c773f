// Window shapes on X11 through the shape extension, and whether a window manager runs there.
// Only the window module calls this.
#pragma once

namespace plat {

// A rectangle of a shape in client coordinates, right and bottom exclusive.
struct X11ShapeRect {
    int left, top, right, bottom;
};

// Sets the bounding shape of an SDL window on X11 to the rectangles (client coordinates), or
// back to the whole window with rects null. False when the window is not an X11 window or the
// X server lacks the shape extension.
bool ApplyX11WindowShape(void* sdlWindow, const X11ShapeRect* rects, int count);

// True for an X11 window on a display where no window manager announces itself: nobody there
// acts on a request for the full-screen state. False elsewhere.
bool X11LacksWindowManager(void* sdlWindow);

}  // namespace plat
