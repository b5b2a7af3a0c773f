// Platform layer, window module: pixels given to a window's client area, shown at once (a
// whole frame) or within a display refresh (small changes merged), and read back. The display
// module shows its primary surface through these.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"

namespace plat {

namespace {

QvWindow* CopyClientPixels(Window* window, int x, int y, const uint32_t* pixels, int width, int height,
                           int pitch) {
    QvWindow* w = Live(window);
    if (!w || !pixels || width <= 0 || height <= 0 || pitch < width) return nullptr;
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + width, w->pixelWidth), y1 = std::min(y + height, w->pixelHeight);
    for (int row = y0; row < y1; ++row)
        memcpy(w->pixels.data() + size_t(row) * size_t(w->pixelWidth) + size_t(x0),
               pixels + size_t(row - y) * size_t(pitch) + size_t(x0 - x), size_t(std::max(0, x1 - x0)) * 4);
    return w;
}

}  // namespace

bool ShowClientPixels(Window* window, int x, int y, const uint32_t* pixels, int width, int height,
                      int pitch) {
    return CopyClientPixels(window, x, y, pixels, width, height, pitch) && PresentWindow(window);
}

bool ShowClientPixelsSoon(Window* window, int x, int y, const uint32_t* pixels, int width, int height,
                          int pitch, uint64_t nowMicros, uint64_t periodMicros) {
    QvWindow* w = CopyClientPixels(window, x, y, pixels, width, height, pitch);
    if (!w) return false;
    if (nowMicros - w->lastSoonPresentMicros < periodMicros) {
        w->presentPending = true;
        return w->shown;
    }
    w->lastSoonPresentMicros = nowMicros;
    return PresentWindow(window);
}

void PresentPendingWindows(uint64_t nowMicros) {
    std::vector<Window*> pending;
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        for (QvWindow* w : LiveWindowsLocked())
            if (w->presentPending) pending.push_back(w);
    }
    // The showing counts as the window's last soon one: the next change within a refresh waits.
    for (Window* w : pending)
        if (PresentWindow(w)) w->lastSoonPresentMicros = nowMicros;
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
