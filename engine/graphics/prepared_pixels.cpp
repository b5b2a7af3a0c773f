// A new 2D graph's pixels made ahead with the lock given up: the memory image or the display
// surface's memory made from the decoded picture as forecast, and its hand-over to the body of
// the graph made afterwards.
#include "graphics/prepared_pixels.h"

#include <cstring>

#include "base/library_lock.h"
#include "base/memory.h"
#include "image/color_format.h"
#include "image/convert_blt.h"

namespace {

// Leaves made either filled, with buffers the caller must free or hand on, or holding nothing. The
// record is zeroed before InitMemImg and again if that fails, so a later test of its magic never
// takes a half-made image for an initialised one.
bool PrepareMemImg(const MemImgForecast& f, GraphImage* image, GraphImage* alpha, MEMIMG* made) {
    std::memset(made, 0, sizeof *made);
    if (InitMemImg(made, image->width, image->height, -1, f.key, f.pixelType, 0, f.alphaFlag, 1) != 0) {
        std::memset(made, 0, sizeof *made);
        return false;
    }
    if (TransferGraphImageToMemImg(image, f.useAlphaPicture ? alpha : nullptr, made, 0, 0, image->width,
                                   image->height, 0, 0, f.keyToAlpha) != 0) {
        FreeMemImg(made);
        return false;
    }
    return true;
}

}  // namespace

bool ConvertPictureToSurfacePixels(uint8_t* pixels, int pitch, const ColorFormat* format,
                                   const GraphImage* image, const GraphImage* alpha, const Rect& r,
                                   int blendGraphFlag) {
    const bool converted =
        ConvertBltImage_NoLock(pixels, pitch, format, image->pixels, int(image->pitch), &image->format,
                               alpha ? alpha->pixels : nullptr, alpha ? int(alpha->pitch) : 0,
                               alpha ? &alpha->format : nullptr, 0, 0, &r, 0, 0, 0, blendGraphFlag, 0, 0,
                               0) >= 0;
    if (!converted) return false;
    // A same-format copy keeps the picture's byte of no channel; set it as every composed value
    // has it, so the software key test, which compares whole pixels, matches.
    Rect written{0, 0, r.right - r.left, r.bottom - r.top};
    // pixels already points at the rectangle's place, so the rectangle is rebased to start at 0,0:
    // r = {10, 20, 50, 60} becomes {0, 0, 40, 40}.
    SetImageRectAlphaBits(&written, pixels, pitch, format, 255);
    return true;
}

// Size alone does not settle it: 5-6-5 and 5-5-5 pixels both take two bytes and differ only in
// their masks.
bool SameChannelLayout(const ColorFormat& a, const ColorFormat& b) {
    return a.bitDepth == b.bitDepth && a.bytesPerPixel == b.bytesPerPixel && a.redMask == b.redMask &&
           a.greenMask == b.greenMask && a.blueMask == b.blueMask && a.alphaMask == b.alphaMask &&
           a.NoneMask == b.NoneMask;
}

bool SameForecast(const NewGraphForecast& a, const NewGraphForecast& b) {
    // The surface formats are compared only when known; s.known stands for both sides because the
    // two flags were found equal just before.
    const auto same = [](const BodyForecast& x, const BodyForecast& y) {
        const MemImgForecast &m = x.memImg, &n = y.memImg;
        const SurfaceForecast &s = x.surface, &t = y.surface;
        return m.known == n.known && m.pixelType == n.pixelType && m.alphaFlag == n.alphaFlag &&
               m.key == n.key && m.keyToAlpha == n.keyToAlpha && m.useAlphaPicture == n.useAlphaPicture &&
               s.known == t.known && s.blendGraph == t.blendGraph &&
               (!s.known || SameChannelLayout(s.format, t.format));
    };
    return same(a.plain, b.plain) && same(a.alpha, b.alpha);
}

PreparedGraphPixels::~PreparedGraphPixels() {
    FreeMemImg(&image_);
}

void PreparedGraphPixels::Prepare(const NewGraphForecast& forecast, GraphImage* image, GraphImage* alpha,
                                  bool alphaWanted) {
    // Pixels already prepared are kept: a second run would overwrite image_ while it still owns
    // its buffers. PrepareAgain_NoLock therefore empties everything before calling here.
    if (ready_ || surfaceReady_ || !image || !image->pixels || image->width <= 0 || image->height <= 0)
        return;
    // The conversions below use the picture's width and height for both pictures, so an alpha
    // picture of another size is turned down.
    if (alpha && (alpha->width != image->width || alpha->height != image->height)) return;
    // A palette graph's pixels are one byte each: little to gain.
    if (!alphaWanted && image->format.bytesPerPixel == 1) return;
    const BodyForecast& f = alphaWanted ? forecast.alpha : forecast.plain;
    if (!f.memImg.known && !f.surface.known) return;
    // This writes to the caller's pictures, though only to the mask in their format records; the
    // conversions read those formats next.
    RecomputeNoneMask_NoLock(&image->format);
    if (alpha) RecomputeNoneMask_NoLock(&alpha->format);
    if (f.memImg.known) {
        // A memory image goes first, and its failure ends the attempt without trying a surface.
        // The shape and the ready flag are set only after success, so Ready() never answers for
        // pixels that were not made.
        if (!PrepareMemImg(f.memImg, image, alpha, &image_)) return;
        shape_ = f.memImg;
        ready_ = true;
        return;
    }
    const ColorFormat& format = f.surface.format;
    if (!surfacePixels_.Make(image->width, image->height, format.bytesPerPixel)) return;
    const Rect whole{0, 0, image->width, image->height};
    if (!ConvertPictureToSurfacePixels(surfacePixels_.Pixels(), surfacePixels_.Pitch(), &format, image, alpha,
                                       whole, f.surface.blendGraph)) {
        surfacePixels_.Free();
        return;
    }
    surfaceShape_ = f.surface;
    surfaceReady_ = true;
}

// The magic test makes this do nothing when no memory image was made, as after a failed Prepare or
// for a surface body. Derived buffers are listed only where the image allocated them itself.
void PreparedGraphPixels::Adopt_NoLock() {
    if (image_.magic != kMemImgMagic) return;
    AdoptTracked_NoLock(image_.pixels);
    if (image_.premultipliedOwned) AdoptTracked_NoLock(image_.premultiplied);
    if (image_.runCodesOwned) AdoptTracked_NoLock(image_.runCodes);
}

// Works in three stages: under the lock, the old image's blocks and the pictures' pixels are taken
// off the tracked list; with it given up, the old blocks are freed and Prepare runs; under it
// again, the pictures and the new image are listed.
void PreparedGraphPixels::PrepareAgain_NoLock(const NewGraphForecast& forecast, GraphImage* image,
                                              GraphImage* alpha, bool alphaWanted) {
    void* blocks[3] = {};
    int count = 0;
    if (image_.magic == kMemImgMagic) {
        for (void* block : {image_.pixelsBorrowed ? nullptr : image_.pixels,
                            image_.premultipliedOwned ? image_.premultiplied : nullptr,
                            image_.runCodesOwned ? image_.runCodes : nullptr})
            if (block) {
                DetachTracked_NoLock(block);
                blocks[count++] = block;
            }
        // The blocks now belong to the local array alone. Without this, Prepare would start on a
        // record still pointing at them, and the destructor could free them a second time.
        std::memset(&image_, 0, sizeof image_);
    }
    // Either flag left set would make Prepare return at once.
    ready_ = surfaceReady_ = false;
    // Off the list while another thread may end the library and report what is listed.
    for (GraphImage* picture : {image, alpha})
        if (picture) DetachTracked_NoLock(picture->pixels);
    {
        // The inner braces bound the time without the lock: it is held again at their end, before
        // the list is touched below.
        LibraryLockGivenUp away;
        for (int i = 0; i < count; ++i) FreeDetachedTracked(blocks[i]);
        surfacePixels_.Free();
        Prepare(forecast, image, alpha, alphaWanted);
    }
    for (GraphImage* picture : {image, alpha})
        if (picture) AdoptTracked_NoLock(picture->pixels);
    Adopt_NoLock();
}

// The move empties image_, so neither the destructor nor FreeOutsideLock_NoLock frees buffers that
// now belong to the body. shape_ keeps its last value, so Ready() must be asked before Shape() is
// relied on.
void PreparedGraphPixels::GiveImage(MEMIMG* to, int body) {
    MoveMemImg(to, &image_);
    ready_ = false;
    takenBy_ = body;
}

// Everything is detached and its owner zeroed while the lock is held, and only then freed without
// it. Five slots suffice: two pictures' pixels and up to three buffers of the memory image.
void PreparedGraphPixels::FreeOutsideLock_NoLock(GraphImage* image, GraphImage* alpha) {
    void* blocks[5] = {};
    int count = 0;
    auto detach = [&](void* block) {
        if (!block) return;
        DetachTracked_NoLock(block);
        blocks[count++] = block;
    };
    for (GraphImage* picture : {image, alpha})
        if (picture) {
            detach(picture->pixels);
            // Zeroing inside the loop also covers the same picture passed twice: the second pass
            // finds null pixels and detaches nothing.
            std::memset(picture, 0, sizeof *picture);
        }
    if (image_.magic == kMemImgMagic) {
        detach(image_.pixelsBorrowed ? nullptr : image_.pixels);
        detach(image_.premultipliedOwned ? image_.premultiplied : nullptr);
        detach(image_.runCodesOwned ? image_.runCodes : nullptr);
        std::memset(&image_, 0, sizeof image_);
        ready_ = false;
    }
    surfaceReady_ = false;
    // With nothing to free, the lock is not given up at all.
    if (count == 0 && !surfacePixels_.Held()) return;
    // Lives to the end of the function, so both kinds of release below run without the lock.
    LibraryLockGivenUp away;
    for (int i = 0; i < count; ++i) FreeDetachedTracked(blocks[i]);
    surfacePixels_.Free();
}

void PreparedGraphPixels::SurfaceTaken(int body) {
    surfaceReady_ = false;
    takenBy_ = body;
}
