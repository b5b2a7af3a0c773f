// The rectangle routines: clipping one rectangle to another, ordering corners, sizes. They work
// only on their arguments and take no lock.
#include "graphics/rectangles.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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

int SaturatedSum(int a, int b) {
    return int(std::clamp<int64_t>(int64_t(a) + b, INT_MIN, INT_MAX));
}

bool ClipTransferRect(Rect* source, int* destX, int* destY, int sourceWidth, int sourceHeight, int destWidth,
                      int destHeight) {
    int64_t left = source->left, top = source->top, right = source->right, bottom = source->bottom;
    int64_t x = *destX, y = *destY;
    if (left < 0) x -= left, left = 0;
    if (top < 0) y -= top, top = 0;
    right = std::min({right, int64_t(sourceWidth), left + (destWidth - x)});
    bottom = std::min({bottom, int64_t(sourceHeight), top + (destHeight - y)});
    if (x < 0 || y < 0 || right <= left || bottom <= top) return false;
    // Everything left lies inside both the picture and the destination: ints again.
    *source = Rect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    *destX = int(x);
    *destY = int(y);
    return true;
}

// ---------------------------------------------------------------- entry (no lock)

int ClipRectToRect(Rect* rect, const Rect* clip) {
    if (!rect || !clip) return -1;
    return ClipRectToRect_NoLock(rect, clip);
}
