// Platform layer, display module: surfaces are blocks of memory; the primary surface's changes
// are shown in the cooperative window's client area (a whole frame at once, smaller changes
// merged within a display refresh); display modes are recorded and shown by the window layer's
// full screen; the vertical blank comes from the display clock (display_clock.cpp). Row loops
// in display_rows.cpp; device contexts, clippers and palettes in display_contexts.cpp; the 3D
// device's copy of a surface in display_mirror.cpp.
// Depends on SDL (displays and their refresh rate) and the window module.
#include "platform/display/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/display/display_internal.h"
#include "platform/display/display_rows.h"
#include "platform/system/system.h"

namespace plat::dd {

namespace {

// ---------------------------------------------------------------- constants and state

constexpr int kMaxDisplaySide = 16384;
// An off-screen surface may be as long as the largest graph, 65,535 a side, while its rows' bytes
// stay within an int, as the offsets into them are counted.
constexpr int kMaxSurfaceSide = 65535;

// The sides are checked first, so SurfacePitch works in int on at most 65,535 * 4 + 15. The area
// is then taken in 64 bits: an 8-bit surface 65,535 wide has a pitch of 65,536, so 32,767 rows
// (2,147,418,112 bytes) fit and 32,768 rows do not.
bool SurfaceSizeFits(int width, int height, int bytesPerPixel) {
    return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
           int64_t(SurfacePitch(width, bytesPerPixel)) * height <= INT32_MAX;
}

struct LayerState {
    ModeFilter modeFilter = nullptr;
    // What lives, for the display taken away from all of them at once, and for their count.
    std::vector<Surface*> surfaces;
    std::vector<Object*> objects;
};
LayerState& g_dd = *new LayerState;  // never destroyed: the message pump may present late

// ---------------------------------------------------------------- object references

// The window hears of a new display mode as it would from the desktop.
void PostDisplayChange(const Object* o, int width, int height, int bits) {
    if (!o->window) return;
    // The size travels in one 32-bit value, width in the low half and height in the high half:
    // 1024 x 768 becomes 0x03000400.
    PostMessage(o->window, kMsgDisplayChange, WParam(bits),
                LParam(uint32_t(width & 0xFFFF) | (uint32_t(height & 0xFFFF) << 16)));
}

// Surfaces hold a reference too, so an object its owner has released stays in the list until its
// last surface goes. It leaves the list before it is deleted, so LiveObjects holds no dangling
// pointer.
void DropObjectRef(Object* o) {
    if (--o->refs != 0) return;
    std::erase(g_dd.objects, o);
    delete o;
}

// ---------------------------------------------------------------- the primary's place

// The mode's size in full screen; in a window the client area, at its desktop position.
void PrimaryArea(const Object* o, Point& origin, int& width, int& height) {
    origin = Point{0, 0};
    // A set mode wins over the window, and its positions start at the desktop's corner. The
    // primary therefore takes the mode's size even where the client area differs.
    if (o->modeSet) {
        width = o->mode.width;
        height = o->mode.height;
        return;
    }
    // Without a window, or with an empty client area, the desktop's size is used further down, so
    // the primary does not shrink to nothing while its window has no area.
    Rect client{};
    if (o->window && GetClientRect(o->window, client) && client.right > 0 && client.bottom > 0) {
        ClientToScreen(o->window, origin);
        width = client.right;
        height = client.bottom;
        return;
    }
    DesktopMode d = GetDesktopMode();
    width = d.width;
    height = d.height;
}

PixelFormat DisplayFormat(const Object* o) {
    return o->modeSet ? o->mode.format : FormatForBits(32);
}

void Allocate(Surface* s, int width, int height) {
    s->width = width;
    s->height = height;
    s->pitch = SurfacePitch(width, BytesPerPixel(s->format));
    // The new zeroed block is made first and swapped in; the temporary then frees the old one. The
    // old pixels are not carried over, and pointers into them end here.
    SurfaceBytes(size_t(s->pitch) * size_t(height)).swap(s->memory);
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

Point SyncPrimary(Surface* s) {
    // Called wherever a rectangle or size is about to be used, since the window may have been
    // resized meanwhile. A size change replaces the memory with zeroed pixels, so take pointers
    // from PixelAt after this call. Other surfaces get the origin 0, 0 and are left as they are,
    // so callers need not ask which kind they hold.
    Point origin{0, 0};
    if (!s->primary) return origin;
    int w = 0, h = 0;
    PrimaryArea(s->object, origin, w, h);
    if (w != s->width || h != s->height) {
        Allocate(s, w, h);
        // Back buffers take the new size together with the primary, because Flip swaps the two
        // memory blocks and leaves width, height and pitch in place.
        for (Surface* a : s->attached)
            if (a->caps & kCapsBackBuffer) Allocate(a, w, h);
    }
    return origin;
}

Rect WholeSurface(const Surface* s) {
    return Rect{0, 0, s->width, s->height};
}

// No bounds are checked: callers clip or test the rectangle first. The pointer holds until the
// memory is replaced by SyncPrimary or swapped by Flip.
uint8_t* PixelAt(Surface* s, int x, int y) {
    return s->memory.data() + size_t(y) * size_t(s->pitch) + size_t(x) * size_t(BytesPerPixel(s->format));
}

void ShowPrimary(Surface* s, const Rect& changed) {
    if (!s->primary) return;
    AddUnshown(s, changed);
    // The change has already been noted in unshown, so nothing is lost by leaving here: the next
    // call without a lock and with a window shows it together with its own.
    if (s->locks > 0 || !s->object->window) return;
    const Rect& r = s->unshown;
    // The noted area may date from before a resize, so it is clipped to the present size. It is a
    // copy, because r refers to the field that is cleared below.
    const Rect area{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, s->width),
                    std::min(r.bottom, s->height)};
    if (area.left >= area.right || area.top >= area.bottom) {
        s->unshown = Rect{};
        return;
    }
    // What the read-back takes lies inside the area, which is shown whole.
    BeforeRead(s, area);
    // Cleared after the read-back, not before: BeforeRead may add what it took from the device to
    // unshown, and that part would otherwise be shown a second time.
    s->unshown = Rect{};
    const int w = area.right - area.left, h = area.bottom - area.top;
    const uint8_t* at = PixelAt(s, area.left, area.top);
    const uint8_t(*palette)[4] = s->palette ? s->palette->entries : nullptr;
    // A whole frame goes out at once; a part (a draw on the front buffer) joins the others
    // given within the same refresh.
    if (w == s->width && h == s->height)
        ShowPixelsInWindow(s->object->window, area, at, w, h, s->pitch, s->format, palette);
    else
        ShowPixelsInWindowSoon(s->object->window, area, at, w, h, s->pitch, s->format, palette);
}

namespace {

uint32_t BitsMask(int bits) {
    // Shifting a 32-bit value by 32 is undefined, so full width is a case of its own; 16 bits give
    // 0xFFFF.
    return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
}

// The bits a key compare looks at: the channels, never the bits that carry none.
uint32_t KeyCompareMask(const PixelFormat& f) {
    // An 8-bit pixel is compared whole. With colour masks 0xFF0000, 0xFF00 and 0xFF and no alpha
    // the result is 0x00FFFFFF, so a pixel 0xFF00FF00 matches the key 0x0000FF00. A format without
    // masks compares all its bits.
    if (f.bits == 8) return 0xFF;
    uint32_t m = f.redMask | f.greenMask | f.blueMask | f.alphaMask | f.depthMask;
    return m ? m : BitsMask(f.bits);
}

// Right and bottom lie one past the last pixel, so they may equal the surface's size. Empty and
// reversed rectangles are refused as well.
bool RectInside(const Rect& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s->width &&
           r.bottom <= s->height;
}

Rect Translate(const Rect& r, Point origin) {
    return Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

// A rectangle given for a surface in its own positions (desktop positions for the primary).
Rect SurfaceRect(Surface* s, const Rect* r) {
    // The sync comes first, as both the origin and the size of the whole surface depend on it.
    // With the client area at 100, 50, the rectangle 110, 60, 210, 160 becomes 10, 10, 110, 110.
    // The result is not clipped; that is left to the caller.
    Point origin = SyncPrimary(s);
    return r ? Translate(*r, origin) : WholeSurface(s);
}

void ReleaseSurfaceRefs(Surface* s) {
    // The device lets go first, while the surface and its memory are still whole. Releasing the
    // attached surfaces may bring this function round again for each of them.
    MirrorDropped(s);
    for (Surface* a : s->attached) Release(a);
    s->attached.clear();
    if (s->dc) {
        delete s->dc;
        s->dc = nullptr;
    }
    if (s->primary && s->object->primary == s) s->object->primary = nullptr;
    Object* o = s->object;
    // The last surface takes its place: a program with thousands of graphs releases each at once.
    Surface* last = g_dd.surfaces.back();
    // When the surface is itself the last one, this writes it over itself and the pop removes it.
    // Each surface's listed must stay equal to its index here, or a later release would drop the
    // wrong entry.
    g_dd.surfaces[s->listed] = last;
    last->listed = s->listed;
    g_dd.surfaces.pop_back();
    delete s;
    // Comes last, through the pointer saved above: this may be the reference that keeps a released
    // object alive, and the surface that held it is already gone.
    DropObjectRef(o);
}

// A new surface; null where its memory cannot be had.
Surface* NewSurface(Object* o, uint32_t caps, const PixelFormat& format, int width, int height,
                    AheadPixels* memory = nullptr) {
    const int pitch = SurfacePitch(width, BytesPerPixel(format));
    size_t size = size_t(pitch) * size_t(height);
    uint8_t* bytes = nullptr;
    // Pixels made ahead are taken over only when size, pixel size and pitch all match; their block
    // then belongs to the surface and the holder is emptied. Otherwise the holder keeps its block
    // and a fresh zeroed one is used.
    if (memory && memory->Held() && memory->Width() == width && memory->Height() == height &&
        memory->BytesPerPixel() == BytesPerPixel(format) && memory->Pitch() == pitch) {
        bytes = memory->Release(&size);
    } else if (size != 0) {
        bytes = static_cast<uint8_t*>(std::calloc(size, 1));
        // Left before the object's count or the surface list is touched, so a failure needs no
        // undoing.
        if (!bytes) return nullptr;
    }
    Surface* s = new Surface;
    s->object = o;
    ++o->refs;
    s->caps = caps;
    s->format = format;
    s->width = width;
    s->height = height;
    s->pitch = pitch;
    SurfaceBytes(bytes, size).swap(s->memory);
    s->listed = g_dd.surfaces.size();
    g_dd.surfaces.push_back(s);
    return s;
}

int FillRect(Surface* dst, const Rect* dstRect, uint32_t value, bool colour) {
    if (!dst) return kErrInvalidParams;
    if (dst->lost) return kErrSurfaceLost;
    // Clipping follows SurfaceRect because that call may change the surface's width and height. A
    // rectangle wholly outside is no error: the fill succeeds without touching a pixel.
    Rect r = SurfaceRect(dst, dstRect);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dst->width);
    r.bottom = std::min(r.bottom, dst->height);
    if (r.left >= r.right || r.top >= r.bottom) return kOk;
    // Bits beyond the pixel size are cut off before the value goes to BeforeFill, so the device's
    // copy and the memory are given the same number.
    value &= BitsMask(dst->format.bits);
    // A colour fill may be repeated on the device's copy instead of making it stale; a depth fill
    // goes the way of an ordinary write. Either must come before the memory changes.
    if (colour)
        BeforeFill(dst, r, value);
    else
        BeforeWrite(dst, r);
    const FillRow fill = RowOpsFor(dst->format).fill;
    for (int y = r.top; y < r.bottom; ++y) fill(PixelAt(dst, r.left, y), r.right - r.left, value);
    ShowPrimary(dst, r);
    return kOk;
}

}  // namespace

// ---------------------------------------------------------------- the display object

Object* CreateObject(const uint8_t* guid) {
    // No guid means the first device. A guid that matches none gives null, before an object is
    // made; if several entries match, the last one counts.
    int device = 0;
    if (guid) {
        std::vector<DeviceInfo> devices = EnumerateDevices();
        device = -1;
        for (size_t i = 0; i < devices.size(); ++i)
            if (memcmp(devices[i].guid, guid, kGuidBytes) == 0) device = int(i);
        if (device < 0) return nullptr;
    }
    Object* o = new Object;
    o->device = device;
    g_dd.objects.push_back(o);
    return o;
}

void ReleaseObject(Object* object) {
    // The released flag keeps a second call from dropping a reference that belongs to a surface,
    // as long as surfaces keep the object alive. Once the last reference has gone the pointer is
    // invalid.
    if (!object || object->released) return;
    object->released = true;
    // The mode is put back before the reference is dropped, since dropping it may delete the
    // object.
    RestoreDisplayMode(object);
    DropObjectRef(object);
}

int ObjectDevice(const Object* object) {
    return object ? object->device : -1;
}

int SetCooperativeLevel(Object* object, Window* window, uint32_t flags) {
    if (!object || !window) return kErrInvalidParams;
    // Exclusive use needs full screen and cannot be combined with the normal level. Both tests
    // come before any field changes, so a refused call leaves the old level and window.
    if ((flags & kLevelExclusive) != 0 && (flags & kLevelFullScreen) == 0) return kErrInvalidParams;
    if ((flags & kLevelNormal) && (flags & kLevelExclusive)) return kErrInvalidParams;
    bool wasExclusive = (object->level & kLevelExclusive) != 0;
    object->window = window;
    object->level = flags;
    // The new window is already stored, so the message about the restored mode goes to it and not
    // to the one before.
    if (wasExclusive && !(flags & kLevelExclusive)) RestoreDisplayMode(object);
    return kOk;
}

uint32_t GetCooperativeLevel(const Object* object) {
    return object ? object->level : 0;
}

int SetDisplayMode(Object* object, int width, int height, int bits, int rate) {
    if (!object) return kErrInvalidParams;
    if (width <= 0 || height <= 0 || width > kMaxDisplaySide || height > kMaxDisplaySide || rate < 0)
        return kErrInvalidParams;
    if (bits != 8 && bits != 16 && bits != 32) return kErrInvalidPixelFormat;
    if (g_dd.modeFilter && !g_dd.modeFilter(width, height, bits, rate)) return kErrModeRefused;
    // Compared before the new mode is stored. The rate is left out: a change from 60 to 75 alone
    // is recorded but posts no message.
    bool changed = !object->modeSet || object->mode.width != width || object->mode.height != height ||
                   object->mode.format.bits != bits;
    object->modeSet = true;
    // Only the record changes here. An existing primary takes the new size at its next SyncPrimary
    // and keeps its pixel format.
    object->mode = DisplayMode{width, height, rate, FormatForBits(bits)};
    if (changed) PostDisplayChange(object, width, height, bits);
    return kOk;
}

int RestoreDisplayMode(Object* object) {
    if (!object) return kErrInvalidParams;
    // Calling this with no mode set posts no message, so ReleaseObject and SetCooperativeLevel can
    // call it without asking.
    if (!object->modeSet) return kOk;
    object->modeSet = false;
    DesktopMode d = GetDesktopMode();
    PostDisplayChange(object, d.width, d.height, d.bitsPerPixel);
    return kOk;
}

int GetDisplayMode(Object* object, DisplayMode& out) {
    if (!object) return kErrInvalidParams;
    if (object->modeSet) {
        out = object->mode;
        return kOk;
    }
    DesktopMode d = GetDesktopMode();
    out = DisplayMode{d.width, d.height, DesktopRefreshRate(), FormatForBits(32)};
    return kOk;
}

void SetModeFilterForTests(ModeFilter filter) {
    g_dd.modeFilter = filter;
}

ObjectCaps GetObjectCaps(const Object*) {
    // No overlay can be stretched here, so overlays are never offered.
    return ObjectCaps{
        kVideoMemoryTotal, kVideoMemoryTotal,
        kCapsPrimary | kCapsOffscreen | kCapsFlip | kCapsSystemMemory | kCapsVideoMemory | kCapsZBuffer, 1000,
        2000};
}

DeviceIdentifier GetDeviceIdentifier(const Object* object) {
    DeviceIdentifier id{};
    std::vector<DeviceInfo> devices = EnumerateDevices();
    int i = object ? object->device : 0;
    // The list is read anew and may be shorter than when the object was made, so the index is
    // tested; outside it, driver and description stay at their defaults.
    if (i >= 0 && i < int(devices.size())) {
        id.driver = devices[size_t(i)].driver;
        id.description = devices[size_t(i)].description;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    id.version[0] = v.major;
    id.version[1] = v.minor;
    id.version[2] = v.patch;
    id.version[3] = 0;
    return id;
}

void GetAvailableVideoMemory(const Object*, uint32_t& total, uint32_t& free) {
    // Both figures are the same constant: surfaces made meanwhile are not subtracted.
    total = kVideoMemoryTotal;
    free = kVideoMemoryTotal;
}

int FlipToGdiSurface(Object* object) {
    return object ? kOk : kErrInvalidParams;
}

// ---------------------------------------------------------------- surfaces

int CreateSurface(Object* object, const SurfaceDesc& desc, Surface*& out, AheadPixels* ahead) {
    // Cleared before any test, so every failing return leaves the caller with null.
    out = nullptr;
    if (!object) return kErrInvalidParams;
    if (desc.caps & (kCapsOverlay | kCapsTexture)) return kErrUnsupported;
    // A surface carries exactly one of the two memory flags: system memory if it was asked for,
    // even along with video memory, and video memory otherwise.
    uint32_t memory = (desc.caps & kCapsSystemMemory) ? kCapsSystemMemory : kCapsVideoMemory;
    uint32_t caps = (desc.caps & ~(kCapsSystemMemory | kCapsVideoMemory)) | memory;
    if (desc.caps & kCapsPrimary) {
        if (object->primary) return kErrGeneric;
        bool chain = (desc.caps & kCapsFlip) != 0;
        if (chain && desc.backBufferCount < 1) return kErrInvalidParams;
        Point origin;
        int w = 0, h = 0;
        // A primary takes its size and format from the display; the description's own are ignored,
        // and so are pixels made ahead.
        PrimaryArea(object, origin, w, h);
        Surface* s = NewSurface(object, caps, DisplayFormat(object), w, h);
        if (!s) return kErrOutOfMemory;
        s->primary = true;
        object->primary = s;
        if (chain) {
            // One back buffer is made whatever count above zero was asked for. The reference it is
            // born with becomes the attached list's, so no AddRef follows.
            Surface* back = NewSurface(object, (caps & ~kCapsPrimary) | kCapsBackBuffer, s->format, w, h);
            if (!back) {
                // Releasing the primary also clears object->primary, so a later attempt is not
                // refused because of this one.
                Release(s);
                return kErrOutOfMemory;
            }
            s->attached.push_back(back);
        }
        out = s;
        return kOk;
    }
    PixelFormat format = desc.hasFormat ? desc.format : DisplayFormat(object);
    if (desc.caps & kCapsZBuffer) {
        if (!desc.hasFormat || !format.depthMask) return kErrInvalidPixelFormat;
    }
    // Checked before the size, whose limit is counted with the bytes per pixel that follow from
    // the format.
    if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
        return kErrInvalidPixelFormat;
    if (!SurfaceSizeFits(desc.width, desc.height, BytesPerPixel(format))) return kErrInvalidParams;
    out = NewSurface(object, caps, format, desc.width, desc.height, ahead);
    return out ? kOk : kErrOutOfMemory;
}

bool AheadPixels::Make(int width, int height, int bytesPerPixel) {
    // The old block goes first, and the fields are set once the new one exists, so a failed Make
    // leaves the holder empty.
    Free();
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || !SurfaceSizeFits(width, height, bytesPerPixel))
        return false;
    const int pitch = SurfacePitch(width, bytesPerPixel);
    const size_t size = size_t(pitch) * size_t(height);
    // Zeroed as a surface's own memory is, and as lazily: a big block's pages come fresh.
    bytes_ = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!bytes_) return false;
    size_ = size;
    width_ = width;
    height_ = height;
    bytesPerPixel_ = bytesPerPixel;
    pitch_ = pitch;
    return true;
}

void AheadPixels::Free() {
    size_t size = 0;
    // Release empties the fields and hands over the block; freeing null does nothing, so Free may
    // be repeated.
    std::free(Release(&size));
}

uint8_t* AheadPixels::Release(size_t* size) {
    *size = size_;
    // The caller owns the block from here and must give it to std::free, as SurfaceBytes does. The
    // fields are reset so that the holder does not free it too.
    uint8_t* bytes = bytes_;
    bytes_ = nullptr;
    size_ = 0;
    width_ = height_ = bytesPerPixel_ = pitch_ = 0;
    return bytes;
}

void AddRef(Surface* surface) {
    if (surface) ++surface->refs;
}

void Release(Surface* surface) {
    if (surface && --surface->refs == 0) ReleaseSurfaceRefs(surface);
}

SurfaceInfo GetSurfaceInfo(Surface* surface) {
    if (!surface) return SurfaceInfo{};
    SyncPrimary(surface);
    return SurfaceInfo{surface->width, surface->height, surface->pitch, surface->format, surface->caps};
}

uint32_t GetCaps(Surface* surface) {
    return surface ? surface->caps : 0;
}

int GetAttachedBackBuffer(Surface* primary, Surface*& out) {
    out = nullptr;
    if (!primary) return kErrInvalidParams;
    for (Surface* a : primary->attached)
        if (a->caps & kCapsBackBuffer) {
            // The caller gets a reference of its own and has to Release it.
            AddRef(a);
            out = a;
            return kOk;
        }
    return kErrGeneric;
}

int AddAttachedSurface(Surface* surface, Surface* attached) {
    if (!surface || !attached || surface == attached) return kErrInvalidParams;
    // A surface is listed at most once, so each entry stands for one reference and
    // DeleteAttachedSurface can give back exactly that one.
    if (std::find(surface->attached.begin(), surface->attached.end(), attached) != surface->attached.end())
        return kErrGeneric;
    AddRef(attached);
    surface->attached.push_back(attached);
    return kOk;
}

int DeleteAttachedSurface(Surface* surface, Surface* attached) {
    if (!surface || !attached) return kErrInvalidParams;
    auto it = std::find(surface->attached.begin(), surface->attached.end(), attached);
    if (it == surface->attached.end()) return kErrGeneric;
    // Taken out of the list before the release, which may delete the surface.
    surface->attached.erase(it);
    Release(attached);
    return kOk;
}

int Lock(Surface* surface, const Rect* rect, LockInfo& out) {
    out = LockInfo{};
    if (!surface) return kErrInvalidParams;
    if (surface->lost) return kErrSurfaceLost;
    if (surface->dc) return kErrSurfaceBusy;
    Rect r = SurfaceRect(surface, rect);
    if (!RectInside(r, surface)) return kErrInvalidRect;
    // The memory must be current before its address is handed out, and the copy counts as stale
    // from now on, since writes through the pointer are not seen here.
    BeforeWrite(surface, r);
    // Raised before ShowPrimary, which then merely notes the rectangle. Locks may nest; each needs
    // its own Unlock.
    ++surface->locks;
    // What the lock hands out may be written: shown when the last lock goes.
    ShowPrimary(surface, r);
    out = LockInfo{PixelAt(surface, r.left, r.top), surface->pitch, r.right - r.left, r.bottom - r.top,
                   surface->format};
    return kOk;
}

int Unlock(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    if (surface->locks == 0) return kErrNotLocked;
    --surface->locks;
    // The empty rectangle adds nothing: the call is there to show what the locks noted, which
    // happens once the count is back to zero.
    ShowPrimary(surface, Rect{});
    return kOk;
}

int LockCount(Surface* surface) {
    return surface ? surface->locks : 0;
}

int BltCopy(Surface* dst, const Rect* dstRect, Surface* src, const Rect* srcRect) {
    if (!dst || !src) return kErrInvalidParams;
    if (dst->lost || src->lost) return kErrSurfaceLost;
    if (!SameFormat(dst->format, src->format)) return kErrInvalidPixelFormat;
    Rect sr = SurfaceRect(src, srcRect);
    Rect dr = SurfaceRect(dst, dstRect);
    // The source must lie wholly inside its surface, while the destination need only be non-empty
    // and is clipped below.
    if (!RectInside(sr, src) || dr.left >= dr.right || dr.top >= dr.bottom) return kErrInvalidRect;
    // A destination may span the whole int range: its sizes are taken in 64 bits.
    const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int64_t dw = int64_t(dr.right) - dr.left, dh = int64_t(dr.bottom) - dr.top;
    // The destination is clipped; the mapping of the whole rectangles stays.
    int x0 = std::max(dr.left, 0), x1 = std::min(dr.right, dst->width);
    int y0 = std::max(dr.top, 0), y1 = std::min(dr.bottom, dst->height);
    if (x0 >= x1 || y0 >= y1) return kOk;
    const bool same = sw == dw && sh == dh;
    // Where the device still draws a small part of the source (a frame with a few draws), the
    // rest is copied while it finishes, and only that part is read back and copied after.
    const Rect late = same ? LateSourcePart(src, dst, sr) : Rect{};
    if (late.left >= late.right) BeforeRead(src, sr);
    BeforeWrite(dst, Rect{x0, y0, x1, y1});
    int bpp = BytesPerPixel(dst->format);
    // Made after both calls above: within one surface it copies the pixels at once, so they must
    // be current by then.
    SourceView view(src, sr, src == dst);
    if (same) {
        // Takes an area in destination positions and limits it to the visible part. Source offsets
        // count from the unclipped corner: with dr.left at -10 the first visible pixel comes from
        // column 10 of the source rectangle.
        const auto copyRows = [&](int left, int top, int right, int bottom) {
            left = std::max(left, x0), right = std::min(right, x1);
            top = std::max(top, y0), bottom = std::min(bottom, y1);
            const size_t bytes = left < right ? size_t(right - left) * size_t(bpp) : 0;
            for (int y = top; y < bottom && bytes; ++y)
                memcpy(PixelAt(dst, left, y), view.Row(y - dr.top) + size_t(left - dr.left) * size_t(bpp),
                       bytes);
        };
        copyRows(x0, y0, x1, y1);
        // The first pass copied old pixels here, and this one overwrites them. The view sees the
        // read-back ones because a late part exists only when source and destination differ, so it
        // points into the source's memory. With sr at 100, 50, dr at 10, 10 and late 120, 60 to
        // 140, 70, the area 30, 20 to 50, 30 is copied again.
        if (late.left < late.right) {
            BeforeRead(src, sr);
            copyRows(dr.left + (late.left - sr.left), dr.top + (late.top - sr.top),
                     dr.left + (late.right - sr.left), dr.top + (late.bottom - sr.top));
        }
    } else {
        const StretchRow stretch = RowOpsFor(dst->format).stretch;
        std::vector<int> columns(size_t(x1 - x0));
        // Rounds down to the source column and stores its byte offset. Four columns stretched to
        // ten give 0, 0, 0, 1, 1, 2, 2, 2, 3, 3. The offsets are worked out once and serve every
        // row.
        for (int x = x0; x < x1; ++x) columns[size_t(x - x0)] = int((int64_t(x) - dr.left) * sw / dw) * bpp;
        const size_t bytes = size_t(x1 - x0) * size_t(bpp);
        // No source row is -1, so the first row is stretched and does not copy from the one above,
        // which was not drawn here.
        int64_t previous = -1;
        for (int y = y0; y < y1; ++y) {
            const int64_t from = (int64_t(y) - dr.top) * sh / dh;
            uint8_t* out = PixelAt(dst, x0, y);
            // A row taken from the same source row as the one above is that row again.
            if (from == previous)
                memcpy(out, out - dst->pitch, bytes);
            else
                stretch(out, view.Row(int(from)), columns.data(), x1 - x0);
            previous = from;
        }
    }
    ShowPrimary(dst, Rect{x0, y0, x1, y1});
    return kOk;
}

int BltColorFill(Surface* dst, const Rect* dstRect, uint32_t value) {
    return FillRect(dst, dstRect, value, true);
}

int BltDepthFill(Surface* dst, const Rect* dstRect, uint32_t depth) {
    // A null destination passes this test and is refused by FillRect.
    if (dst && !dst->format.depthMask) return kErrInvalidPixelFormat;
    const int result = FillRect(dst, dstRect, depth, false);
    if (result == kOk) {
        // Draws collected before the fill lie behind it.
        BeforeDepthFilled();
        // The count grows with each successful fill, even one clipped to nothing, so a caller that
        // remembers DepthFillSerial can tell that another came. The depth is kept within the mask:
        // 0xFFFFFFFF under a mask of 0xFFFF is kept as 0xFFFF.
        ++dst->depthFills;
        dst->lastDepth = depth & dst->format.depthMask;
    }
    return result;
}

uint32_t DepthFillSerial(const Surface* surface, uint32_t* depth) {
    if (!surface) return 0;
    if (depth) *depth = surface->lastDepth;
    return surface->depthFills;
}

Surface* AttachedDepthSurface(Surface* surface) {
    if (!surface) return nullptr;
    // Hands out the first attached surface with depth bits without adding a reference, unlike
    // GetAttachedBackBuffer.
    for (Surface* a : surface->attached)
        if (a->format.depthMask) return a;
    return nullptr;
}

int BltFast(Surface* dst, int x, int y, Surface* src, const Rect* srcRect, bool srcKey) {
    if (!dst || !src) return kErrInvalidParams;
    if (dst->lost || src->lost) return kErrSurfaceLost;
    if (!SameFormat(dst->format, src->format)) return kErrInvalidPixelFormat;
    Rect sr = SurfaceRect(src, srcRect);
    Point origin = SyncPrimary(dst);
    Rect dr{x - origin.x, y - origin.y, x - origin.x + (sr.right - sr.left),
            y - origin.y + (sr.bottom - sr.top)};
    // Nothing is clipped here: a destination that sticks out by a single pixel refuses the whole
    // copy.
    if (!RectInside(sr, src) || !RectInside(dr, dst)) return kErrInvalidRect;
    BeforeRead(src, sr);
    BeforeWrite(dst, dr);
    int bpp = BytesPerPixel(dst->format);
    SourceView view(src, sr, src == dst);
    int w = sr.right - sr.left;
    bool keyed = srcKey && src->hasKey;
    // The key goes through the same mask as the pixels; a stray bit outside the channels would
    // otherwise keep it from ever matching.
    uint32_t mask = KeyCompareMask(src->format), key = src->key & mask;
    const KeyedRow keyedRow = RowOpsFor(src->format).keyed;
    const int rows = sr.bottom - sr.top;
    uint8_t* out = PixelAt(dst, dr.left, dr.top);
    const uint8_t* in = view.Row(0);
    if (keyed) {
        // The two pitches are stepped separately, as a copy within one surface reads from a
        // tightly packed buffer whose rows are shorter than the surface's.
        for (int row = 0; row < rows; ++row, out += dst->pitch, in += view.pitch)
            keyedRow(out, in, w, mask, key);
    } else {
        const size_t bytes = size_t(w) * size_t(bpp);
        for (int row = 0; row < rows; ++row, out += dst->pitch, in += view.pitch) memcpy(out, in, bytes);
    }
    ShowPrimary(dst, dr);
    return kOk;
}

int Flip(Surface* primary, bool wait) {
    if (!primary || !primary->primary) return kErrInvalidParams;
    if (primary->lost) return kErrSurfaceLost;
    Surface* back = nullptr;
    for (Surface* a : primary->attached)
        if (a->caps & kCapsBackBuffer) back = a;
    if (!back) return kErrGeneric;
    if (primary->locks || back->locks || primary->dc || back->dc) return kErrSurfaceBusy;
    if (wait) WaitForVerticalBlank(primary->object);
    // Brings primary and back buffer to the window's present size before their memory is swapped.
    SyncPrimary(primary);
    // The memory blocks change places but each device copy stays with its surface. So both
    // memories first take what their copies hold newer, and both copies are then out of date.
    BeforeWrite(primary, WholeSurface(primary));
    BeforeWrite(back, WholeSurface(back));
    primary->memory.swap(back->memory);
    ShowPrimary(primary, WholeSurface(primary));
    return kOk;
}

int SetColorKey(Surface* surface, uint32_t key) {
    if (!surface) return kErrInvalidParams;
    // No pixel changes with the key, yet the device's copy is treated as after a write to the
    // whole surface.
    BeforeWrite(surface, WholeSurface(surface));
    surface->hasKey = true;
    surface->key = key;
    return kOk;
}

int GetColorKey(Surface* surface, uint32_t& key) {
    if (!surface || !surface->hasKey) return kErrGeneric;
    key = surface->key;
    return kOk;
}

int SetClipper(Surface* surface, Clipper* clipper) {
    if (!surface) return kErrInvalidParams;
    surface->clipper = clipper;
    return kOk;
}

int SetPalette(Surface* surface, Palette* palette) {
    if (!surface) return kErrInvalidParams;
    surface->palette = palette;
    // The stored indices stay the same but stand for other colours, so the whole primary is shown
    // again.
    ShowPrimary(surface, WholeSurface(surface));
    return kOk;
}

int IsLost(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    return surface->lost ? kErrSurfaceLost : kOk;
}

int Restore(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    if (surface->lost) {
        // A lost surface comes back zeroed, not with its old pixels; the copy is told first, as
        // before any write. A surface that is not lost keeps its contents.
        BeforeWrite(surface, WholeSurface(surface));
        if (surface->memory.size()) std::memset(surface->memory.data(), 0, surface->memory.size());
        surface->lost = false;
    }
    return kOk;
}

void MarkLostForTests(Surface* surface) {
    if (surface) surface->lost = true;
}

void SimulateDisplayTakenForTests() {
    for (Surface* s : g_dd.surfaces) s->lost = true;
    for (Object* o : g_dd.objects) {
        // An object whose owner let go may still be listed for its surfaces; it gets no messages.
        // The others see focus lost, a display change and focus regained, in that order, with
        // their surfaces already marked lost.
        if (o->released || !o->window) continue;
        InjectFocus(o->window, false);
        DesktopMode d = GetDesktopMode();
        PostDisplayChange(o, d.width, d.height, d.bitsPerPixel);
        InjectFocus(o->window, true);
    }
}

RawPixels GetRawPixels(Surface* surface) {
    if (!surface) return RawPixels{};
    // Gives the memory as it stands: no lock is counted, nothing is read back from the device and
    // a primary is not resized. The pointer holds until the memory is replaced or swapped.
    return RawPixels{surface->memory.data(), surface->pitch,  surface->width, surface->height,
                     surface->format,        surface->hasKey, surface->key};
}

Point SurfaceOrigin(Surface* surface) {
    if (!surface || !surface->primary) return Point{0, 0};
    Point origin{0, 0};
    int w = 0, h = 0;
    // Works out the place without SyncPrimary, so asking for it does not replace the primary's
    // memory.
    PrimaryArea(surface->object, origin, w, h);
    return origin;
}

const std::vector<Object*>& LiveObjects() {
    // This is the list itself, not a copy: creating an object or dropping its last reference while
    // walking it would upset the walk.
    return g_dd.objects;
}

int LiveSurfaceCount() {
    return int(g_dd.surfaces.size());
}

}  // namespace plat::dd
