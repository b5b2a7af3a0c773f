// Span flood fill driven by a queue of seeds: each turn widens a seed to its run of region
// pixels on its row, marks the run, and queues the first pixel of every run met above and
// below it. The queue grows as needed, so every fill completes.
#include "softrender/flood_fill.h"

#include <cstring>

#include "base/memory.h"
#include "softrender/pixel_primitives.h"

namespace softrender {
namespace {

constexpr int kFirstQueueEntries = 8000;

struct Seed {
    int32_t x, y;
};

// A ring of seeds that doubles when full.
class SeedQueue {
  public:
    ~SeedQueue() {
        if (ring_) QvFree(ring_);
    }
    bool open() {
        ring_ = static_cast<Seed*>(QvAlloc(sizeof(Seed) * kFirstQueueEntries));
        capacity_ = ring_ ? kFirstQueueEntries : 0;
        return ring_ != nullptr;
    }
    bool empty() const { return count_ == 0; }
    Seed take() {
        Seed s = ring_[read_];
        read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
        count_--;
        return s;
    }
    // False when the queue cannot grow; the seed is then lost.
    bool push(int32_t x, int32_t y) {
        if (count_ == capacity_ && !grow()) return false;
        size_t write = read_ + count_;
        if (write >= capacity_) write -= capacity_;
        ring_[write] = Seed{x, y};
        count_++;
        return true;
    }

  private:
    bool grow() {
        const size_t bigger = capacity_ * 2;
        if (bigger * sizeof(Seed) > size_t(0x7FFFFFFF)) return false;
        Seed* next = static_cast<Seed*>(QvAlloc(bigger * sizeof(Seed)));
        if (!next) return false;
        // Unwrap the pending seeds to the front of the new ring.
        const size_t first = capacity_ - read_ < count_ ? capacity_ - read_ : count_;
        std::memcpy(next, ring_ + read_, first * sizeof(Seed));
        std::memcpy(next + first, ring_, (count_ - first) * sizeof(Seed));
        QvFree(ring_);
        ring_ = next;
        read_ = 0;
        capacity_ = bigger;
        return true;
    }
    Seed* ring_ = nullptr;
    size_t capacity_ = 0, read_ = 0, count_ = 0;
};

template <class Pixel>
inline Pixel* At(const MEMIMG* img, int x, int y) {
    return reinterpret_cast<Pixel*>(img->pixels + ptrdiff_t(y) * img->pitch) + x;
}

// The fill over pixels of one width. member(x, y) says whether a pixel still belongs to the
// region; mark(x, y) takes it out of the region and paints it.
template <class Member, class Mark>
void SpanFill(const Rect& a, int seedX, int seedY, SeedQueue* queue, Member member, Mark mark) {
    if (!queue->push(seedX, seedY)) return;
    while (!queue->empty()) {
        const Seed s = queue->take();
        int x = s.x;
        const int y = s.y;
        if (!member(x, y)) continue;
        while (x > a.left && member(x - 1, y)) x--;
        bool above = false, below = false;
        while (x < a.right && member(x, y)) {
            mark(x, y);
            if (y - 1 >= a.top) {
                if (member(x, y - 1)) {
                    if (!above) above = queue->push(x, y - 1);
                } else {
                    above = false;
                }
            }
            if (y + 1 < a.bottom) {
                if (member(x, y + 1)) {
                    if (!below) below = queue->push(x, y + 1);
                } else {
                    below = false;
                }
            }
            x++;
        }
    }
}

// The region's pixels are compared under a mask: the whole pixel from the seed, the colour
// against the border. On a target with alpha the seed's region is of one colour and alpha, the
// border a colour whatever its alpha.
template <class Pixel>
void FillTyped(MEMIMG* image, const Rect& a, int x, int y, Pixel fill, uint32_t border, bool seedMode,
               Pixel seedMask, Pixel colourMask, SeedQueue* queue) {
    if (seedMode) {
        const Pixel target = *At<Pixel>(image, x, y) & seedMask;
        if (target == (fill & seedMask)) return;
        SpanFill(
            a, x, y, queue, [&](int px, int py) { return (*At<Pixel>(image, px, py) & seedMask) == target; },
            [&](int px, int py) { *At<Pixel>(image, px, py) = fill; });
        return;
    }
    // The fill reaches only the area's pixels: only they are copied (an image placed on part of a
    // larger one may not own the rows past the area).
    MEMIMG copy{};
    if (InitMemImg(&copy, image->width, image->height, -1, 0, image->pixelType, 0, image->alphaFlag, 0) != 0)
        return;
    for (int row = a.top; row < a.bottom; row++)
        std::memcpy(At<Pixel>(&copy, a.left, row), At<Pixel>(image, a.left, row),
                    sizeof(Pixel) * size_t(a.right - a.left));
    const Pixel wall = Pixel(border) & colourMask;
    SpanFill(
        a, x, y, queue, [&](int px, int py) { return (*At<Pixel>(&copy, px, py) & colourMask) != wall; },
        [&](int px, int py) {
            *At<Pixel>(&copy, px, py) = wall;
            *At<Pixel>(image, px, py) = fill;
        });
    FreeMemImg(&copy);
}

}  // namespace

void FloodFillMemImg(MEMIMG* image, int x, int y, uint32_t fillColour, uint32_t borderColour) {
    if (image->paletteFlag || !image->pixels) return;
    if (image->pixelType != kMemImg565 && image->pixelType != kMemImgXrgb) return;
    const Rect a = PrimitiveClip(image, nullptr);
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom) return;
    SeedQueue queue;
    if (!queue.open()) return;
    const bool seedMode = borderColour == 0xFFFFFFFFu;
    if (image->alphaFlag) {
        // Four bytes a pixel: the colour in the low bits, the alpha byte above it. The filled
        // region is opaque, as the device leaves it.
        const bool wide = image->pixelType == kMemImgXrgb;
        const uint32_t colour = wide ? 0x00FFFFFFu : 0x0000FFFFu, alpha = wide ? 0xFF000000u : 0x00FF0000u;
        FillTyped<uint32_t>(image, a, x, y, (fillColour & colour) | alpha, borderColour, seedMode,
                            colour | alpha, colour, &queue);
    } else if (image->pixelType == kMemImgXrgb) {
        FillTyped<uint32_t>(image, a, x, y, fillColour, borderColour, seedMode, 0xFFFFFFFFu, 0xFFFFFFFFu,
                            &queue);
    } else {
        FillTyped<uint16_t>(image, a, x, y, uint16_t(fillColour), borderColour & 0xFFFF, seedMode, 0xFFFF,
                            0xFFFF, &queue);
    }
}

}  // namespace softrender
