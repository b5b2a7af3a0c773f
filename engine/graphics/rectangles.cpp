// The rectangle routines: clipping one rectangle to another, ordering corners, sizes. They work
// only on their arguments and take no lock.
#include "graphics/rectangles.h"

#include <utility>

int ClipRectToRect_NoLock(Rect* rect, const Rect* clip) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    // Bottom and top first, then right and left: an edge past the far side of the clip comes
    // back to it, else one before the near side goes up to that.
    auto clampInto = [](int32_t& edge, int32_t low, int32_t high) {
        if (edge > high)
            edge = high;
        else if (edge < low)
            edge = low;
    };
    clampInto(rect->bottom, clip->top, clip->bottom);
    clampInto(rect->top, clip->top, clip->bottom);
    clampInto(rect->right, clip->left, clip->right);
    clampInto(rect->left, clip->left, clip->right);
    return 0;
}

int OrderRectCorners(Rect* rect) {
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
    return 0;
}

int GetRectSize(const Rect* rect, int* width, int* height) {
    if (width) *width = rect->right - rect->left;
    if (height) *height = rect->bottom - rect->top;
    return 0;
}

// ---------------------------------------------------------------- entry (no lock)

int ClipRectToRect(Rect* rect, const Rect* clip) {
    if (!rect || !clip) return -1;
    return ClipRectToRect_NoLock(rect, clip);
}
