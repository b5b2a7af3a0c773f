// Platform layer, window module: painting. A window keeps its client pixels itself; they reach
// the desktop window's surface when a paint ends or the window is presented, scaled to the
// desktop with black bars in full screen.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {

bool InvalidateWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->invalid = true;
    return true;
}

bool BeginPaint(Window* window, PaintInfo& info) {
    QvWindow* w = Live(window);
    if (!w) return false;
    info.area = Rect{0, 0, ClientWidth(w), ClientHeight(w)};
    w->invalid = false;
    return true;
}

bool EndPaint(Window* window, const PaintInfo&) {
    return PresentWindow(window);
}

bool FillClientRect(Window* window, const Rect& rect, uint32_t color) {
    QvWindow* w = Live(window);
    if (!w) return false;
    int x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
    int x1 = std::min(rect.right, w->pixelWidth), y1 = std::min(rect.bottom, w->pixelHeight);
    for (int y = y0; y < y1; ++y)
        std::fill_n(w->pixels.begin() + ptrdiff_t(size_t(y) * w->pixelWidth + x0), std::max(0, x1 - x0),
                    color & 0xFFFFFFu);
    return true;
}

bool PresentWindow(Window* window) {
    QvWindow* w = Live(window);
    if (!w || !w->shown || w->pixels.empty()) return false;
    w->presentPending = false;
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (!s) return false;
    // The frame: the menu bar's strip (when windowed) above the client pixels, with the
    // toolbar (a windowed frame's only) over the client's top and the bar with its popups over everything.
    // Without either the client pixels go out as they are.
    int strip = TopStrip(w);
    std::vector<uint32_t> frame;
    Canvas canvas{w->pixels.data(), w->pixelWidth, w->pixelHeight, w->pixelWidth};
    if (w->menu || w->toolbar) {
        frame.assign(size_t(w->pixelWidth) * size_t(w->pixelHeight + strip), 0);
        std::copy(w->pixels.begin(), w->pixels.end(),
                  frame.begin() + ptrdiff_t(size_t(strip) * w->pixelWidth));
        canvas = Canvas{frame.data(), w->pixelWidth, w->pixelHeight + strip, w->pixelWidth};
        if (w->toolbar && !w->fullScreen) DrawToolbarOverlay(w, canvas, strip);
        if (w->menu) DrawMenuOverlay(w, canvas);
    }
    if (w->fullScreen) {
        // Scaled to the desktop with its proportions kept; the bars are black.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels, canvas.width, canvas.height, 32,
                                                              canvas.pitch * 4, SDL_PIXELFORMAT_XRGB8888);
        if (!src) return false;
        SDL_Rect area = ShownArea(w, s->w, s->h);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        int r = SDL_BlitScaled(src, nullptr, s, &area);
        SDL_FreeSurface(src);
        if (r != 0) return false;
    } else {
        int cw = std::min(canvas.width, s->w), ch = std::min(canvas.height, s->h);
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        int r = SDL_ConvertPixels(cw, ch, SDL_PIXELFORMAT_XRGB8888, canvas.pixels, canvas.pitch * 4,
                                  s->format->format, s->pixels, s->pitch);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        if (r != 0) return false;
    }
    SDL_UpdateWindowSurface(w->sdl);
    w->presented = true;
    return true;
}

bool ReadWindowPixel(Window* window, int x, int y, uint32_t& color) {
    QvWindow* w = Live(window);
    if (!w || !w->presented) return false;
    // Windowed, the menu bar's strip lies above client row 0 (negative rows reach it).
    if (!w->fullScreen) y += TopStrip(w);
    SDL_Surface* s = SDL_GetWindowSurface(w->sdl);
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return false;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    const uint8_t* p =
        static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * s->format->BytesPerPixel;
    uint32_t value = 0;
    memcpy(&value, p, s->format->BytesPerPixel);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(value, s->format, &r, &g, &b);
    color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    return true;
}

}  // namespace plat
