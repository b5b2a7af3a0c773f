// A new 2D graph's pixels made ahead with the lock given up: the memory image made from the
// decoded picture as forecast, and the hand-over of its buffers to the body of the graph made
// afterwards.
#include "graphics/prepared_pixels.h"

#include <cstring>
#include <utility>

#include "base/memory.h"
#include "image/color_format.h"

PreparedGraphPixels::~PreparedGraphPixels() {
    FreeMemImg(&image_);
}

void PreparedGraphPixels::Prepare(const NewGraphForecast& forecast, GraphImage* image, GraphImage* alpha,
                                  bool alphaWanted) {
    if (ready_ || !image || !image->pixels || image->width <= 0 || image->height <= 0) return;
    if (alpha && (alpha->width != image->width || alpha->height != image->height)) return;
    // A palette graph's pixels are one byte each: little to gain.
    if (!alphaWanted && image->format.bytesPerPixel == 1) return;
    const MemImgForecast& f = alphaWanted ? forecast.alpha : forecast.plain;
    if (!f.known) return;
    RecomputeNoneMask_NoLock(&image->format);
    if (alpha) RecomputeNoneMask_NoLock(&alpha->format);
    std::memset(&image_, 0, sizeof image_);
    if (InitMemImg(&image_, image->width, image->height, -1, f.key, f.pixelType, 0, f.alphaFlag, 1) != 0) {
        std::memset(&image_, 0, sizeof image_);
        return;
    }
    if (TransferGraphImageToMemImg(image, f.useAlphaPicture ? alpha : nullptr, &image_, 0, 0, image->width,
                                   image->height, 0, 0, f.keyToAlpha) != 0) {
        FreeMemImg(&image_);
        return;
    }
    shape_ = f;
    ready_ = true;
}

void PreparedGraphPixels::Adopt_NoLock() {
    if (image_.magic != kMemImgMagic) return;
    AdoptTracked_NoLock(image_.pixels);
    if (image_.premultipliedOwned) AdoptTracked_NoLock(image_.premultiplied);
    if (image_.runCodesOwned) AdoptTracked_NoLock(image_.runCodes);
}

void PreparedGraphPixels::HandOver(MEMIMG* body) {
    std::swap(body->pixels, image_.pixels);
    std::swap(body->premultiplied, image_.premultiplied);
    std::swap(body->runCodes, image_.runCodes);
    std::swap(body->premultipliedOwned, image_.premultipliedOwned);
    std::swap(body->runCodesOwned, image_.runCodesOwned);
    std::swap(body->premultipliedValid, image_.premultipliedValid);
    std::swap(body->runCodesValid, image_.runCodesValid);
    ready_ = false;
}
