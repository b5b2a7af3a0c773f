// Platform layer, display module: what its files share and nothing outside them sees: the
// records behind the module's handles, and the helpers that keep a surface's memory in step
// with the 3D copy, address its pixels and show the primary.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/display/display.h"

namespace plat::dd {

// A surface's bytes come zeroed from calloc, which hands a large block fresh pages without
// writing them: a surface's pages are touched only where it is drawn. A plain block rather than
// a vector, whose element-by-element construction and destruction would walk every byte in an
// unoptimised build; a surface takes a fresh block for each new size.
class SurfaceBytes {
  public:
    SurfaceBytes() = default;
    explicit SurfaceBytes(size_t size)
        : bytes_(size ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr) {
        if (size && !bytes_) throw std::bad_alloc();
        size_ = size;
    }
    // A block of calloc's that the surface takes over (pixels made ahead).
    SurfaceBytes(uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    SurfaceBytes(const SurfaceBytes&) = delete;
    SurfaceBytes& operator=(const SurfaceBytes&) = delete;
    ~SurfaceBytes() { std::free(bytes_); }
    void swap(SurfaceBytes& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
    }
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

  private:
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

struct Object {
    int device = 0;
    int refs = 1;           // the owner's reference and one per surface
    bool released = false;  // the owner let go; freed with its last surface
    Window* window = nullptr;
    uint32_t level = 0;
    bool modeSet = false;
    DisplayMode mode{};
    Surface* primary = nullptr;
};

struct Surface {
    Object* object = nullptr;
    int refs = 1;
    uint32_t caps = 0;
    int width = 0, height = 0, pitch = 0;
    PixelFormat format{};
    SurfaceBytes memory;
    bool hasKey = false;
    uint32_t key = 0;
    std::vector<Surface*> attached;  // each holds a reference
    Clipper* clipper = nullptr;
    Palette* palette = nullptr;
    int locks = 0;
    DeviceContext* dc = nullptr;
    bool lost = false;
    bool primary = false;
    void* mirror = nullptr;    // the 3D device's copy of the pixels
    bool mirrorAhead = false;  // the copy is newer than the memory
    Rect unshown{};            // the primary's changes its window has not been given yet
    // The device's drawing on a primary: when it was last read back to be shown, and whether some
    // drawn since waits for its showing.
    uint64_t deviceShownMicros = 0;
    bool deviceUnshown = false;
    uint32_t depthFills = 0, lastDepth = 0;
    size_t listed = 0;  // its place among the living surfaces
};

struct Clipper {
    Window* window = nullptr;
};
struct Palette {
    uint8_t entries[256][4] = {};
};
struct DeviceContext {
    Surface* surface = nullptr;
};

// ---------------------------------------------------------------- shared helpers

inline int BytesPerPixel(const PixelFormat& f) {
    return (f.bits + 7) / 8;
}

// The bytes between rows of an off-screen surface: rows start on 16-byte boundaries.
inline int SurfacePitch(int width, int bytesPerPixel) {
    return (width * bytesPerPixel + 15) & ~15;
}

// The memory is about to be read over the area: bring it up to date there from the copy.
void BeforeRead(Surface* s, const Rect& area);
// The memory is about to be written over the area: up to date there first, then the copy is
// stale there.
void BeforeWrite(Surface* s, const Rect& area);
// The memory is about to be filled over the area with a value in the surface's format: the copy
// takes the same fill where the device can, else as BeforeWrite.
void BeforeFill(Surface* s, const Rect& area, uint32_t value);
// A Z surface is about to be filled: the device's draws collected so far lie behind it.
void BeforeDepthFilled();
// The surface goes: the device lets go of its copy.
void MirrorDropped(Surface* s);
// The part of a source area whose newer pixels its device copy still holds, when that part is at
// most a quarter of the area and the source is not the destination; empty otherwise.
Rect LateSourcePart(Surface* src, const Surface* dst, const Rect& area);
// The display objects alive (display_surfaces.cpp owns the list).
const std::vector<Object*>& LiveObjects();
// The primary follows the window's client size; its origin is where positions start.
Point SyncPrimary(Surface* s);
Rect WholeSurface(const Surface* s);
uint8_t* PixelAt(Surface* s, int x, int y);
// Notes a change of the primary's memory its window has not been given yet.
void AddUnshown(Surface* s, const Rect& changed);
// Shows the primary's changed area in its window (with what changed under a lock, once the
// last lock goes): the whole surface at once (a frame), a part within one display refresh.
void ShowPrimary(Surface* s, const Rect& changed);

// Copies a source rectangle into a private buffer when source and destination are one
// surface, so that overlapping copies read what was there before.
struct SourceView {
    const uint8_t* base;
    int pitch;
    std::vector<uint8_t> copy;
    SourceView(Surface* src, const Rect& r, bool same) {
        int bpp = BytesPerPixel(src->format);
        if (!same) {
            base = src->memory.data() + size_t(r.top) * size_t(src->pitch) + size_t(r.left) * size_t(bpp);
            pitch = src->pitch;
            return;
        }
        pitch = (r.right - r.left) * bpp;
        copy.resize(size_t(pitch) * size_t(r.bottom - r.top));
        for (int y = r.top; y < r.bottom; ++y)
            memcpy(copy.data() + size_t(y - r.top) * size_t(pitch), PixelAt(src, r.left, y), size_t(pitch));
        base = copy.data();
    }
    const uint8_t* Row(int y) const { return base + size_t(y) * size_t(pitch); }
};

}  // namespace plat::dd
