// Platform layer, window module: the mouse cursor: its display count and image, and the mouse
// position: the last one a window of the layer was told of (its motion events) or set, and,
// while the pointer is over none of them or has not moved since the windows last changed place,
// size or mode, where the X server says it is; and the Shift keys as the desktop's own keyboard
// state has them.
#include <SDL.h>

#include <mutex>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_shape_x11.h"

namespace plat {
namespace {

// ---------------------------------------------------------------- state

int g_cursorCount = 0;
Point g_cursor{0, 0};  // the last mouse position reported or set, screen coordinates (LayerMutex)
// The windows' places, sizes or modes changed since g_cursor was reported or set: it no longer
// says where the pointer is over them (LayerMutex).
bool g_cursorStale = true;

// ---------------------------------------------------------------- helpers

// Only X11 tells where the pointer is outside the layer's own windows, and what keys are down
// whatever window has the focus.
bool OnX11Desktop() {
    return OnVideoThread() && VideoDriverName() == "x11";
}

// A window of the layer whose display connection can be asked about the pointer.
SDL_Window* AnySdlWindow() {
    std::lock_guard<std::mutex> g(LayerMutex());
    for (QvWindow* w : LiveWindowsLocked())
        if (w->sdl && !w->destroying) return w->sdl;
    return nullptr;
}

// A shown full-screen window: the program's screen is its client area.
QvWindow* FullScreenWindow() {
    std::lock_guard<std::mutex> g(LayerMutex());
    for (QvWindow* w : LiveWindowsLocked())
        if (w->fullScreen && w->shown && !w->destroying) return w;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared with the module's files

void NoteCursorPos(Point screen) {
    std::lock_guard<std::mutex> g(LayerMutex());
    g_cursor = screen;
    g_cursorStale = false;
}

void ForgetCursorPos() {
    std::lock_guard<std::mutex> g(LayerMutex());
    g_cursorStale = true;
}

// ---------------------------------------------------------------- cursor display

int ShowCursor(bool show) {
    g_cursorCount += show ? 1 : -1;
    if (IsVideoStarted()) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCount;
}

void SetCursorImage(bool arrow) {
    if (!IsVideoStarted()) return;
    if (!arrow)
        SDL_ShowCursor(SDL_DISABLE);
    else if (g_cursorCount >= 0)
        SDL_ShowCursor(SDL_ENABLE);
}

// ---------------------------------------------------------------- mouse position

bool GetCursorPos(Point& out) {
    // Over a window of the layer (or in a drag that began there) its motion events are the
    // truth; SDL's own global answer can lag behind them on X11, so the X server is asked
    // directly, and only when no window of the layer has the pointer, or when no motion was
    // reported since the windows were made, moved, resized or switched in or out of full screen
    // (the pointer stays put on the desktop while its place in the client area changes).
    bool stale = false;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        stale = g_cursorStale;
    }
    int x = 0, y = 0;
    if (OnX11Desktop() && (stale || !SDL_GetMouseFocus()) && QueryX11Pointer(AnySdlWindow(), x, y)) {
        if (QvWindow* full = FullScreenWindow()) {
            Point p = DesktopToClient(full, x - full->desktopArea.x, y - full->desktopArea.y);
            x = full->client.left + p.x;
            y = full->client.top + p.y;
        }
        std::lock_guard<std::mutex> g(LayerMutex());
        g_cursor = Point{x, y};
    }
    std::lock_guard<std::mutex> g(LayerMutex());
    out = g_cursor;
    return true;
}

bool SetCursorPos(int x, int y) {
    QvWindow* over = nullptr;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        g_cursor = Point{x, y};
        g_cursorStale = false;
        for (QvWindow* w : LiveWindowsLocked())
            if (w->shown && !w->destroying && x >= w->client.left && x < w->client.right &&
                y >= w->client.top && y < w->client.bottom)
                over = w;
    }
    QvWindow* full = FullScreenWindow();
    if (full && OnVideoThread()) {
        Point at = ClientToDesktop(full, x - full->client.left, y - full->client.top);
        SDL_WarpMouseInWindow(full->sdl, at.x, at.y);
    } else if (OnX11Desktop()) {
        SDL_WarpMouseGlobal(x, y);
    } else if (over && OnVideoThread()) {
        SDL_WarpMouseInWindow(over->sdl, x - over->client.left, y - over->client.top);
    }
    return true;
}

// ---------------------------------------------------------------- the desktop's keyboard

bool IsShiftKeyDownOnDesktop() {
    return OnX11Desktop() && X11ShiftKeyDown(AnySdlWindow());
}

}  // namespace plat
