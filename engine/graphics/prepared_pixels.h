// A new 2D graph's pixels made ahead, while a load has the library lock given up: the memory
// image its body would get, filled from the decoded picture as the transfer fills it (the
// conversion into the body's format, the premultiplied copy, the run codes, the fresh memory
// touched for the first time). The body's shape is forecast under the lock before the lock is
// given up; the graph made afterwards under the lock takes the prepared pixels only when its
// body came out as forecast and a transfer would fill it the same way now (a mode change or a
// setting changed meanwhile makes it be filled as before).
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"

// What a new graph's memory-image body would be, and how the transfer fills it.
struct MemImgForecast {
    bool known = false;  // false: a texture, a display surface, a palette or blend image
    int pixelType = 0;
    int alphaFlag = 0;
    uint32_t key = 0;
    int keyToAlpha = 0;
    int useAlphaPicture = 0;
};

// The forecast for a picture without alpha and for one with it (its own channel or an alpha
// picture), a graph asked as a texture or not.
struct NewGraphForecast {
    MemImgForecast plain, alpha;
};

class PreparedGraphPixels {
  public:
    PreparedGraphPixels() = default;
    ~PreparedGraphPixels();
    PreparedGraphPixels(const PreparedGraphPixels&) = delete;
    PreparedGraphPixels& operator=(const PreparedGraphPixels&) = delete;

    // The body's memory image made from the picture (and its alpha picture; alphaWanted whether
    // the graph has alpha) as forecast; nothing when the forecast knows no memory image for it.
    // Needs no engine state: runs with the lock given up.
    void Prepare(const NewGraphForecast& forecast, GraphImage* image, GraphImage* alpha, bool alphaWanted);
    // Once the lock is taken again: the memory made meanwhile joins the tracked list.
    void Adopt_NoLock();
    bool Ready() const { return ready_; }
    const MemImgForecast& Shape() const { return shape_; }
    const MEMIMG& Image() const { return image_; }
    // The prepared pixels and derived buffers go to body (an image of the same shape), whose own
    // buffers come here to be freed.
    void HandOver(MEMIMG* body);

  private:
    MEMIMG image_{};
    MemImgForecast shape_{};
    bool ready_ = false;
};
