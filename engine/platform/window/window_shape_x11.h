// Window shapes on X11 through the shape extension, whether a window manager runs there, and
// what the X server itself says of the pointer and the keyboard. Only the window module calls
// this.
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

// Where the pointer is on the X server, in root (desktop) coordinates, asked on the display
// connection of the SDL window. False when the window is not an X11 window.
bool QueryX11Pointer(void* sdlWindow, int& x, int& y);

// Whether either Shift key is down in the X server's own key map (not in the events a window
// was sent). False when the window is not an X11 window.
bool X11ShiftKeyDown(void* sdlWindow);

}  // namespace plat
