// Window shapes on X11: the rectangles become the window's bounding shape through the shape
// extension, on the display connection SDL opened for the window; on the same connection, the
// pointer's place and the Shift keys as the X server sees them.
#include "platform/window/window_shape_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <vector>

namespace plat {
namespace {

// X rectangles hold 16-bit values; parts of a shape beyond them are cut off.
short Clamp16(int v) {
    return short(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
unsigned short Extent16(int v) {
    return (unsigned short)(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// The X display of an SDL window on X11; null elsewhere.
Display* X11DisplayOf(void* sdlWindow, ::Window* xwindow = nullptr) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return nullptr;
    if (info.subsystem != SDL_SYSWM_X11) return nullptr;
    if (xwindow) *xwindow = info.info.x11.window;
    return info.info.x11.display;
}

}  // namespace

bool ApplyX11WindowShape(void* sdlWindow, const X11ShapeRect* rects, int count) {
    ::Window xwindow = None;
    Display* display = X11DisplayOf(sdlWindow, &xwindow);
    if (!display) return false;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(display, &eventBase, &errorBase)) return false;
    if (!rects) {
        XShapeCombineMask(display, xwindow, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        std::vector<XRectangle> xr;
        xr.reserve(size_t(count > 0 ? count : 0));
        for (int i = 0; i < count; ++i)
            xr.push_back(XRectangle{Clamp16(rects[i].left), Clamp16(rects[i].top),
                                    Extent16(rects[i].right - rects[i].left),
                                    Extent16(rects[i].bottom - rects[i].top)});
        XShapeCombineRectangles(display, xwindow, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet,
                                Unsorted);
    }
    XFlush(display);
    return true;
}

bool X11LacksWindowManager(void* sdlWindow) {
    Display* display = X11DisplayOf(sdlWindow);
    if (!display) return false;
    // A running manager names its check window on the root window.
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int r = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
    bool announced = r == Success && data && count == 1 && format == 32;
    if (data) XFree(data);
    return !announced;
}

bool QueryX11Pointer(void* sdlWindow, int& x, int& y) {
    Display* display = X11DisplayOf(sdlWindow);
    if (!display) return false;
    ::Window root = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &mask))
        return false;  // the pointer is on another screen of the display
    x = rootX;
    y = rootY;
    return true;
}

bool X11ShiftKeyDown(void* sdlWindow) {
    Display* display = X11DisplayOf(sdlWindow);
    if (!display) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym shift : {XK_Shift_L, XK_Shift_R}) {
        KeyCode code = XKeysymToKeycode(display, shift);
        if (code != 0 && (keys[code / 8] >> (code % 8) & 1)) return true;
    }
    return false;
}

}  // namespace plat
