// Platform layer, window module: regions (sets of pixels held as rectangles) and the shapes
// they give windows, applied where the desktop can show them (X11 with its shape extension).
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_shape_x11.h"

// Hands out rectangle lists as region handles and copies them into window records as shapes. Each
// handle made enters one list under the layer mutex and leaves it on deletion, so a pointer not on
// the list can be refused. A window keeps its own copy of the rectangles: its shape outlives the
// region it came from, and the shape queries read only the window record.
struct QvRegion {
    std::vector<plat::Rect> rects;
};

namespace plat {
namespace {

// ---------------------------------------------------------------- state

std::vector<QvRegion*>& g_regions =
    *new std::vector<QvRegion*>;  // handed out, not yet deleted (LayerMutex); never destroyed

}  // namespace

// ---------------------------------------------------------------- regions

Region* CreateRegion(const Rect* rects, int count) {
    auto* r = new QvRegion;
    if (rects && count > 0) r->rects.assign(rects, rects + count);
    std::lock_guard<std::mutex> g(LayerMutex());
    g_regions.push_back(r);
    return r;
}

bool DeleteRegion(Region* region) {
    {
        std::lock_guard<std::mutex> g(LayerMutex());
        auto it = std::find(g_regions.begin(), g_regions.end(), region);
        // Null or any other pointer not on the list ends here, before anything is freed.
        if (it == g_regions.end()) return false;
        g_regions.erase(it);
    }
    delete region;
    return true;
}

std::vector<Rect> RegionRects(const Region* region) {
    return region ? region->rects : std::vector<Rect>();
}

bool SetWindowRegion(Window* window, const Region* region, bool redraw) {
    QvWindow* w = Live(window);
    if (!w) return false;
    w->hasShape = region != nullptr;
    if (region)
        w->shape = region->rects;
    else
        w->shape.clear();
    // Off the video thread, or without an SDL window, the shape is only recorded and this stays
    // false.
    w->shapeApplied = false;
    if (OnVideoThread() && w->sdl) {
        std::vector<X11ShapeRect> rects;
        rects.reserve(w->shape.size());
        for (const Rect& r : w->shape) rects.push_back(X11ShapeRect{r.left, r.top, r.right, r.bottom});
        // Going back to the whole window can succeed too, yet leaves the flag false, as no shape
        // is then in effect.
        w->shapeApplied =
            ApplyX11WindowShape(w->sdl, w->hasShape ? rects.data() : nullptr, int(rects.size())) &&
            w->hasShape;
    }
    if (redraw) w->invalid = true;
    return true;
}

// Gives the shape asked for, whether or not the desktop shows it; out is left alone on false.
bool GetWindowShape(Window* window, std::vector<Rect>& out) {
    QvWindow* w = Live(window);
    if (!w || !w->hasShape) return false;
    out = w->shape;
    return true;
}

bool IsWindowShapeApplied(Window* window) {
    QvWindow* w = Live(window);
    return w && w->shapeApplied;
}

}  // namespace plat
