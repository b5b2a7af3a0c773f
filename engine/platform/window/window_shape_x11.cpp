// Window shapes on X11: the rectangles become the window's bounding shape through the shape
// extension, on the display connection SDL opened for the window.
#include "platform/window/window_shape_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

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

}  // namespace

bool ApplyX11WindowShape(void* sdlWindow, const X11ShapeRect* rects, int count) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return false;
    if (info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    ::Window xwindow = info.info.x11.window;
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
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdlWindow || !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info)) return false;
    if (info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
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

}  // namespace plat
