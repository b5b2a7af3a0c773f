// Platform layer, window module: pixels given to a window's client area as a whole frame, and
// read back. The display module shows its primary surface through these.
#include <algorithm>
#include <cstring>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {

bool ShowClientPixels(Window* window, int x, int y, const uint32_t* pixels, int width, int height,
                      int pitch) {
    QvWindow* w = Live(window);
    if (!w || !pixels || width <= 0 || height <= 0 || pitch < width) return false;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, w->pixelWidth), y1 = std::min(y + height, w->pixelHeight);
    for (int row = y0; row < y1; ++row)
        memcpy(w->pixels.data() + size_t(row) * size_t(w->pixelWidth) + size_t(x0),
               pixels + size_t(row - y) * size_t(pitch) + size_t(x0 - x), size_t(std::max(0, x1 - x0)) * 4);
    return PresentWindow(window);
}

bool ReadClientPixels(Window* window, std::vector<uint32_t>& out, int& width, int& height) {
    QvWindow* w = Live(window);
    if (!w) return false;
    out = w->pixels;
    width = w->pixelWidth;
    height = w->pixelHeight;
    return true;
}

}  // namespace plat
