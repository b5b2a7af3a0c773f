// A new 2D graph's pixels made ahead, while a load has the library lock given up: the body's
// memory image or display-surface memory, filled from the decoded picture as the transfer fills
// it (the conversion into the body's format, the premultiplied copy, the run codes, the fresh
// memory touched for the first time). The body's shape is forecast under the lock before the
// lock is given up; the body of the graph made afterwards under the lock takes the prepared pixels
// in place of storage of its own only when it comes out as forecast and a transfer would fill it
// the same way now (a mode change or a setting changed meanwhile makes it be filled as before), so
// that no size-long work is left under the lock: no conversion, and no big block made or freed.
#pragma once

#include <cstdint>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "platform/display/display.h"

// What a new graph's memory-image body would be, and how the transfer fills it.
struct MemImgForecast {
    bool known = false;  // false: a texture, a display surface, a palette or blend image
    int pixelType = 0;
    int alphaFlag = 0;
    uint32_t key = 0;
    int keyToAlpha = 0;
    int useAlphaPicture = 0;
};

// What a new graph's display-surface body would be: the screen's format, which the transfer
// converts the picture into, and the graph's blend-graph flag the conversion is given.
struct SurfaceForecast {
    bool known = false;  // false: a memory image, a texture, a palette screen
    ColorFormat format{};
    int blendGraph = 0;
};

// A body is one or the other (or neither known).
struct BodyForecast {
    MemImgForecast memImg;
    SurfaceForecast surface;
};

// The forecast for a picture without alpha and for one with it (its own channel or an alpha
// picture), a graph asked as a texture or not.
struct NewGraphForecast {
    BodyForecast plain, alpha;
};

// The picture's rectangle r converted into a display surface's pixels (pixels at the rectangle's
// place, of format), as the transfer into a surface body writes them; false when it cannot be.
// Needs no engine state.
bool ConvertPictureToSurfacePixels(uint8_t* pixels, int pitch, const ColorFormat* format,
                                   const GraphImage* image, const GraphImage* alpha, const Rect& r,
                                   int blendGraphFlag);
// Whether two formats lay out and convert pixels alike (their palettes aside).
bool SameChannelLayout(const ColorFormat& a, const ColorFormat& b);
// Whether two forecasts make the same bodies the same way.
bool SameForecast(const NewGraphForecast& a, const NewGraphForecast& b);

class PreparedGraphPixels {
  public:
    PreparedGraphPixels() = default;
    ~PreparedGraphPixels();
    PreparedGraphPixels(const PreparedGraphPixels&) = delete;
    PreparedGraphPixels& operator=(const PreparedGraphPixels&) = delete;

    // The body's pixels made from the picture (and its alpha picture; alphaWanted whether the
    // graph has alpha) as forecast; nothing when the forecast knows no body for it. Needs no
    // engine state: runs with the lock given up.
    void Prepare(const NewGraphForecast& forecast, GraphImage* image, GraphImage* alpha, bool alphaWanted);
    // Once the lock is taken again: the memory made meanwhile joins the tracked list.
    void Adopt_NoLock();
    // Once the lock is taken again, when the settings new graphs depend on changed while it was
    // given up (a mode change): the pixels are made again as the forecast now says, with the lock
    // given up once more, so that the graph's making converts nothing under it. The pictures (listed
    // blocks) stay the caller's; they are off the list while the lock is given up.
    void PrepareAgain_NoLock(const NewGraphForecast& forecast, GraphImage* image, GraphImage* alpha,
                             bool alphaWanted);

    // A memory-image body's pixels, made as shape says.
    bool Ready() const { return ready_; }
    const MemImgForecast& Shape() const { return shape_; }
    const MEMIMG& Image() const { return image_; }
    // The prepared image moves whole into the new body's empty record.
    void GiveImage(MEMIMG* to, int body);

    // A display-surface body's memory, made as the surface shape says; a surface made over it
    // takes it (SurfaceTaken tells the body that did).
    bool SurfaceReady() const { return surfaceReady_ && surfacePixels_.Held(); }
    const SurfaceForecast& SurfaceShape() const { return surfaceShape_; }
    plat::dd::AheadPixels* SurfaceMemory() { return &surfacePixels_; }
    void SurfaceTaken(int body);

    // The body that took the prepared pixels when it was made; 0 while none has.
    int TakenBy() const { return takenBy_; }

    // The load is done: its decoded pictures (either may be null) and the pixels no body took go
    // back to the system with the lock given up, so that a big picture's release holds no other
    // thread; the pictures are empty afterwards.
    void FreeOutsideLock_NoLock(GraphImage* image, GraphImage* alpha);

  private:
    MEMIMG image_{};
    MemImgForecast shape_{};
    bool ready_ = false;
    plat::dd::AheadPixels surfacePixels_;
    SurfaceForecast surfaceShape_{};
    bool surfaceReady_ = false;
    int takenBy_ = 0;
};
