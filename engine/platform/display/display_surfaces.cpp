// Platform layer, display module: surfaces are blocks of memory; the primary surface is shown
// in the cooperative window's client area after every change; display modes are recorded and
// shown by the window layer's full screen; the vertical blank comes from the display clock
// (ddraw_display_clock.cpp).
// Depends on SDL (displays and their refresh rate) and the window module.
#include "platform/display/display.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#ifdef __x86_64__
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/system/system.h"

namespace plat::dd {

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
    std::vector<uint8_t> memory;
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
    uint32_t depthFills = 0, lastDepth = 0;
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

namespace {

// ---------------------------------------------------------------- constants and state

constexpr int kMaxSurfaceSide = 16384;

struct LayerState {
    ModeFilter modeFilter = nullptr;
    int liveSurfaces = 0;
    // What lives, for the display taken away from all of them at once.
    std::vector<Surface*> surfaces;
    std::vector<Object*> objects;
    std::vector<uint32_t> showScratch;
};
LayerState& g_dd = *new LayerState;  // never destroyed: the message pump may present late
MirrorOps g_mirror{};

// The memory is about to be read over the area: bring it up to date there from the copy.
void BeforeRead(Surface* s, const Rect& area) {
    if (!s || !s->mirrorAhead) return;
    s->mirrorAhead = g_mirror.readBack && g_mirror.readBack(s, s->mirror, area);
}
// The memory is about to be written over the area: up to date there first, then the copy is
// stale there.
void BeforeWrite(Surface* s, const Rect& area) {
    if (!s || !s->mirror) return;
    if (g_mirror.memoryWritten)
        s->mirrorAhead = g_mirror.memoryWritten(s, s->mirror, area);
    else
        BeforeRead(s, area);
}

// ---------------------------------------------------------------- pixel helpers

int BytesPerPixel(const PixelFormat& f) {
    return (f.bits + 7) / 8;
}

uint32_t LoadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    memcpy(&v, p, size_t(bytes));  // little-endian hosts only, as SDL's pixel formats
    return v;
}

// ---------------------------------------------------------------- pixel rows
// One set of row loops per pixel size, chosen once per call (RowOpsFor): the loops make no
// choice per pixel. A pixel of B bytes is moved with a copy of constant size, which compiles to
// plain loads and stores.

template <int B>
uint32_t Load(const uint8_t* p) {
    uint32_t v = 0;
    memcpy(&v, p, B);
    return v;
}
template <int B>
void Store(uint8_t* p, uint32_t v) {
    memcpy(p, &v, B);
}

template <int B>
void KeyedRowPlain(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key) {
    for (int i = 0; i < count; ++i, in += B, out += B) {
        const uint32_t v = Load<B>(in);
        if ((v & mask) != key) Store<B>(out, v);
    }
}

#ifdef __SSE2__
// Sixteen bytes at a time: a block with no keyed pixel is stored whole, a block of keyed pixels
// only is left alone, a mixed one takes the destination's pixels where the key matched.
template <int B>
void KeyedRowSse2(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key) {
    constexpr int kPerBlock = 16 / B;
    const __m128i m = B == 4 ? _mm_set1_epi32(int(mask)) : _mm_set1_epi16(short(mask));
    const __m128i k = B == 4 ? _mm_set1_epi32(int(key)) : _mm_set1_epi16(short(key));
    int i = 0;
    for (; i + kPerBlock <= count; i += kPerBlock, in += 16, out += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i masked = _mm_and_si128(s, m);
        const __m128i hit = B == 4 ? _mm_cmpeq_epi32(masked, k) : _mm_cmpeq_epi16(masked, k);
        const int bits = _mm_movemask_epi8(hit);
        if (bits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
        } else if (bits != 0xFFFF) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_or_si128(_mm_and_si128(hit, d), _mm_andnot_si128(hit, s)));
        }
    }
    KeyedRowPlain<B>(out, in, count - i, mask, key);
}
#endif

#ifdef __x86_64__
// The same, thirty-two bytes at a time, where the processor has AVX2.
template <int B>
__attribute__((target("avx2"))) void KeyedRowAvx2(uint8_t* out, const uint8_t* in, int count, uint32_t mask,
                                                  uint32_t key) {
    constexpr int kPerBlock = 32 / B;
    const __m256i m = B == 4 ? _mm256_set1_epi32(int(mask)) : _mm256_set1_epi16(short(mask));
    const __m256i k = B == 4 ? _mm256_set1_epi32(int(key)) : _mm256_set1_epi16(short(key));
    int i = 0;
    for (; i + kPerBlock <= count; i += kPerBlock, in += 32, out += 32) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i masked = _mm256_and_si256(s, m);
        const __m256i hit = B == 4 ? _mm256_cmpeq_epi32(masked, k) : _mm256_cmpeq_epi16(masked, k);
        const int bits = _mm256_movemask_epi8(hit);
        if (bits == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), s);
        } else if (bits != -1) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(s, d, hit));
        }
    }
    KeyedRowSse2<B>(out, in, count - i, mask, key);
}
#endif

template <int B>
void FillRowOf(uint8_t* out, int count, uint32_t value) {
    if constexpr (B == 1) {
        memset(out, int(value), size_t(count));
    } else if constexpr (B == 2) {
        const uint16_t v = uint16_t(value);
        uint16_t row[64];
        std::fill_n(row, 64, v);
        for (; count >= 64; count -= 64, out += 128) memcpy(out, row, 128);
        memcpy(out, row, size_t(count) * 2);
    } else if constexpr (B == 4) {
        uint32_t row[32];
        std::fill_n(row, 32, value);
        for (; count >= 32; count -= 32, out += 128) memcpy(out, row, 128);
        memcpy(out, row, size_t(count) * 4);
    } else {
        for (int i = 0; i < count; ++i, out += B) Store<B>(out, value);
    }
}

// columns holds each output pixel's byte offset in the source row.
template <int B>
void StretchRowOf(uint8_t* out, const uint8_t* row, const int* columns, int count) {
    for (int i = 0; i < count; ++i, out += B) memcpy(out, row + columns[i], B);
}

using KeyedRow = void (*)(uint8_t* out, const uint8_t* in, int count, uint32_t mask, uint32_t key);
using FillRow = void (*)(uint8_t* out, int count, uint32_t value);
using StretchRow = void (*)(uint8_t* out, const uint8_t* row, const int* columns, int count);
struct RowOps {
    KeyedRow keyed;
    FillRow fill;
    StretchRow stretch;
};
template <int B>
constexpr RowOps RowOpsOf() {
#ifdef __SSE2__
    if constexpr (B == 2 || B == 4) return RowOps{&KeyedRowSse2<B>, &FillRowOf<B>, &StretchRowOf<B>};
#endif
    return RowOps{&KeyedRowPlain<B>, &FillRowOf<B>, &StretchRowOf<B>};
}

// The row loops of a pixel size: the widest the processor runs, chosen once.
const RowOps& RowOpsFor(const PixelFormat& f) {
    static const std::array<RowOps, 5> table = [] {
        std::array<RowOps, 5> t{RowOps{}, RowOpsOf<1>(), RowOpsOf<2>(), RowOpsOf<3>(), RowOpsOf<4>()};
#ifdef __x86_64__
        if (__builtin_cpu_supports("avx2")) {
            t[2].keyed = &KeyedRowAvx2<2>;
            t[4].keyed = &KeyedRowAvx2<4>;
        }
#endif
        return t;
    }();
    return table[size_t(BytesPerPixel(f))];
}

uint32_t BitsMask(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
}

// The bits a key compare looks at: the channels, never the bits that carry none.
uint32_t KeyCompareMask(const PixelFormat& f) {
    if (f.bits == 8) return 0xFF;
    uint32_t m = f.redMask | f.greenMask | f.blueMask | f.alphaMask | f.depthMask;
    return m ? m : BitsMask(f.bits);
}

// A channel of a pixel widened to 8 bits by repeating its top bits.
struct ChannelReader {
    int shift = 0, width = 0;
    explicit ChannelReader(uint32_t mask) {
        if (!mask) return;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++width;
        }
    }
    uint32_t Read(uint32_t pixel) const {
        if (!width) return 0;
        uint32_t c = (pixel >> shift) & ((1u << width) - 1);
        if (width >= 8) return c >> (width - 8);
        uint32_t out = 0;
        for (int got = 0; got < 8; got += width) out = (out << width) | c;
        return (out >> ((8 + width - 1) / width * width - 8)) & 0xFF;
    }
};

bool IsXrgb32(const PixelFormat& f) {
    return f.bits == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

// ---------------------------------------------------------------- object references

// The window hears of a new display mode as it would from the desktop.
void PostDisplayChange(const Object* o, int width, int height, int bits) {
    if (!o->window) return;
    PostMessage(o->window, kMsgDisplayChange, WParam(bits),
                LParam(uint32_t(width & 0xFFFF) | (uint32_t(height & 0xFFFF) << 16)));
}

void DropObjectRef(Object* o) {
    if (--o->refs != 0) return;
    std::erase(g_dd.objects, o);
    delete o;
}

// ---------------------------------------------------------------- the primary's place

// The mode's size in full screen; in a window the client area, at its desktop position.
void PrimaryArea(const Object* o, Point& origin, int& width, int& height) {
    origin = Point{0, 0};
    if (o->modeSet) {
        width = o->mode.width;
        height = o->mode.height;
        return;
    }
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
    s->pitch = (width * BytesPerPixel(s->format) + 15) & ~15;
    s->memory.assign(size_t(s->pitch) * size_t(height), 0);
}

// The primary follows the window's client size; its origin is where positions start.
Point SyncPrimary(Surface* s) {
    Point origin{0, 0};
    if (!s->primary) return origin;
    int w = 0, h = 0;
    PrimaryArea(s->object, origin, w, h);
    if (w != s->width || h != s->height) {
        Allocate(s, w, h);
        for (Surface* a : s->attached)
            if (a->caps & kCapsBackBuffer) Allocate(a, w, h);
    }
    return origin;
}

Rect WholeSurface(const Surface* s) {
    return Rect{0, 0, s->width, s->height};
}

bool RectInside(const Rect& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s->width &&
           r.bottom <= s->height;
}

Rect Translate(const Rect& r, Point origin) {
    return Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

// A rectangle given for a surface in its own positions (desktop positions for the primary).
Rect SurfaceRect(Surface* s, const Rect* r) {
    Point origin = SyncPrimary(s);
    return r ? Translate(*r, origin) : WholeSurface(s);
}

uint8_t* PixelAt(Surface* s, int x, int y) {
    return s->memory.data() + size_t(y) * size_t(s->pitch) + size_t(x) * size_t(BytesPerPixel(s->format));
}

// Shows the primary in its window once it changed.
void ShowPrimary(Surface* s) {
    if (!s->primary || s->locks > 0 || !s->object->window) return;
    Rect dst{0, 0, s->width, s->height};
    BeforeRead(s, dst);
    ShowPixelsInWindow(s->object->window, dst, s->memory.data(), s->width, s->height, s->pitch, s->format,
                       s->palette ? s->palette->entries : nullptr);
}

void ReleaseSurfaceRefs(Surface* s) {
    if (s->mirror && g_mirror.dropped) g_mirror.dropped(s, s->mirror);
    for (Surface* a : s->attached) Release(a);
    s->attached.clear();
    if (s->dc) {
        delete s->dc;
        s->dc = nullptr;
    }
    if (s->primary && s->object->primary == s) s->object->primary = nullptr;
    Object* o = s->object;
    --g_dd.liveSurfaces;
    std::erase(g_dd.surfaces, s);
    delete s;
    DropObjectRef(o);
}

Surface* NewSurface(Object* o, uint32_t caps, const PixelFormat& format, int width, int height) {
    Surface* s = new Surface;
    s->object = o;
    ++o->refs;
    s->caps = caps;
    s->format = format;
    Allocate(s, width, height);
    ++g_dd.liveSurfaces;
    g_dd.surfaces.push_back(s);
    return s;
}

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

int FillRect(Surface* dst, const Rect* dstRect, uint32_t value) {
    if (!dst) return kErrInvalidParams;
    if (dst->lost) return kErrSurfaceLost;
    Rect r = SurfaceRect(dst, dstRect);
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, dst->width);
    r.bottom = std::min(r.bottom, dst->height);
    if (r.left >= r.right || r.top >= r.bottom) return kOk;
    BeforeWrite(dst, r);
    const FillRow fill = RowOpsFor(dst->format).fill;
    value &= BitsMask(dst->format.bits);
    for (int y = r.top; y < r.bottom; ++y) fill(PixelAt(dst, r.left, y), r.right - r.left, value);
    ShowPrimary(dst);
    return kOk;
}

}  // namespace

// ---------------------------------------------------------------- the display object

Object* CreateObject(const uint8_t* guid) {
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
    if (!object || object->released) return;
    object->released = true;
    RestoreDisplayMode(object);
    DropObjectRef(object);
}

int ObjectDevice(const Object* object) {
    return object ? object->device : -1;
}

int SetCooperativeLevel(Object* object, Window* window, uint32_t flags) {
    if (!object || !window) return kErrInvalidParams;
    if ((flags & kLevelExclusive) != 0 && (flags & kLevelFullScreen) == 0) return kErrInvalidParams;
    if ((flags & kLevelNormal) && (flags & kLevelExclusive)) return kErrInvalidParams;
    bool wasExclusive = (object->level & kLevelExclusive) != 0;
    object->window = window;
    object->level = flags;
    if (wasExclusive && !(flags & kLevelExclusive)) RestoreDisplayMode(object);
    return kOk;
}

uint32_t GetCooperativeLevel(const Object* object) {
    return object ? object->level : 0;
}

int SetDisplayMode(Object* object, int width, int height, int bits, int rate) {
    if (!object) return kErrInvalidParams;
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide || rate < 0)
        return kErrInvalidParams;
    if (bits != 8 && bits != 16 && bits != 32) return kErrInvalidPixelFormat;
    if (g_dd.modeFilter && !g_dd.modeFilter(width, height, bits, rate)) return kErrModeRefused;
    bool changed = !object->modeSet || object->mode.width != width || object->mode.height != height ||
                   object->mode.format.bits != bits;
    object->modeSet = true;
    object->mode = DisplayMode{width, height, rate, FormatForBits(bits)};
    if (changed) PostDisplayChange(object, width, height, bits);
    return kOk;
}

int RestoreDisplayMode(Object* object) {
    if (!object) return kErrInvalidParams;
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
    total = kVideoMemoryTotal;
    free = kVideoMemoryTotal;
}

int FlipToGdiSurface(Object* object) {
    return object ? kOk : kErrInvalidParams;
}

// ---------------------------------------------------------------- surfaces

int CreateSurface(Object* object, const SurfaceDesc& desc, Surface*& out) {
    out = nullptr;
    if (!object) return kErrInvalidParams;
    if (desc.caps & (kCapsOverlay | kCapsTexture)) return kErrUnsupported;
    uint32_t memory = (desc.caps & kCapsSystemMemory) ? kCapsSystemMemory : kCapsVideoMemory;
    uint32_t caps = (desc.caps & ~(kCapsSystemMemory | kCapsVideoMemory)) | memory;
    if (desc.caps & kCapsPrimary) {
        if (object->primary) return kErrGeneric;
        bool chain = (desc.caps & kCapsFlip) != 0;
        if (chain && desc.backBufferCount < 1) return kErrInvalidParams;
        Point origin;
        int w = 0, h = 0;
        PrimaryArea(object, origin, w, h);
        Surface* s = NewSurface(object, caps, DisplayFormat(object), w, h);
        s->primary = true;
        object->primary = s;
        if (chain)
            s->attached.push_back(
                NewSurface(object, (caps & ~kCapsPrimary) | kCapsBackBuffer, s->format, w, h));
        out = s;
        return kOk;
    }
    if (desc.width <= 0 || desc.height <= 0 || desc.width > kMaxSurfaceSide || desc.height > kMaxSurfaceSide)
        return kErrInvalidParams;
    PixelFormat format = desc.hasFormat ? desc.format : DisplayFormat(object);
    if (desc.caps & kCapsZBuffer) {
        if (!desc.hasFormat || !format.depthMask) return kErrInvalidPixelFormat;
    }
    if (format.bits != 8 && format.bits != 16 && format.bits != 24 && format.bits != 32)
        return kErrInvalidPixelFormat;
    out = NewSurface(object, caps, format, desc.width, desc.height);
    return kOk;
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
            AddRef(a);
            out = a;
            return kOk;
        }
    return kErrGeneric;
}

int AddAttachedSurface(Surface* surface, Surface* attached) {
    if (!surface || !attached || surface == attached) return kErrInvalidParams;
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
    BeforeWrite(surface, r);
    ++surface->locks;
    out = LockInfo{PixelAt(surface, r.left, r.top), surface->pitch, r.right - r.left, r.bottom - r.top,
                   surface->format};
    return kOk;
}

int Unlock(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    if (surface->locks == 0) return kErrNotLocked;
    --surface->locks;
    ShowPrimary(surface);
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
    if (!RectInside(sr, src) || dr.left >= dr.right || dr.top >= dr.bottom) return kErrInvalidRect;
    // A destination may span the whole int range: its sizes are taken in 64 bits.
    const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int64_t dw = int64_t(dr.right) - dr.left, dh = int64_t(dr.bottom) - dr.top;
    // The destination is clipped; the mapping of the whole rectangles stays.
    int x0 = std::max(dr.left, 0), x1 = std::min(dr.right, dst->width);
    int y0 = std::max(dr.top, 0), y1 = std::min(dr.bottom, dst->height);
    if (x0 >= x1 || y0 >= y1) return kOk;
    BeforeRead(src, sr);
    BeforeWrite(dst, Rect{x0, y0, x1, y1});
    int bpp = BytesPerPixel(dst->format);
    SourceView view(src, sr, src == dst);
    if (sw == dw && sh == dh) {
        size_t bytes = size_t(x1 - x0) * size_t(bpp);
        for (int y = y0; y < y1; ++y)
            memcpy(PixelAt(dst, x0, y), view.Row(y - dr.top) + size_t(x0 - dr.left) * size_t(bpp), bytes);
    } else {
        const StretchRow stretch = RowOpsFor(dst->format).stretch;
        std::vector<int> columns(size_t(x1 - x0));
        for (int x = x0; x < x1; ++x) columns[size_t(x - x0)] = int((int64_t(x) - dr.left) * sw / dw) * bpp;
        const size_t bytes = size_t(x1 - x0) * size_t(bpp);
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
    ShowPrimary(dst);
    return kOk;
}

int BltColorFill(Surface* dst, const Rect* dstRect, uint32_t value) {
    return FillRect(dst, dstRect, value);
}

int BltDepthFill(Surface* dst, const Rect* dstRect, uint32_t depth) {
    if (dst && !dst->format.depthMask) return kErrInvalidPixelFormat;
    const int result = FillRect(dst, dstRect, depth);
    if (result == kOk) {
        // Draws collected before the fill lie behind it.
        if (g_mirror.depthFilled) g_mirror.depthFilled();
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
    if (!RectInside(sr, src) || !RectInside(dr, dst)) return kErrInvalidRect;
    BeforeRead(src, sr);
    BeforeWrite(dst, dr);
    int bpp = BytesPerPixel(dst->format);
    SourceView view(src, sr, src == dst);
    int w = sr.right - sr.left;
    bool keyed = srcKey && src->hasKey;
    uint32_t mask = KeyCompareMask(src->format), key = src->key & mask;
    const KeyedRow keyedRow = RowOpsFor(src->format).keyed;
    const int rows = sr.bottom - sr.top;
    uint8_t* out = PixelAt(dst, dr.left, dr.top);
    const uint8_t* in = view.Row(0);
    if (keyed) {
        for (int row = 0; row < rows; ++row, out += dst->pitch, in += view.pitch)
            keyedRow(out, in, w, mask, key);
    } else {
        const size_t bytes = size_t(w) * size_t(bpp);
        for (int row = 0; row < rows; ++row, out += dst->pitch, in += view.pitch) memcpy(out, in, bytes);
    }
    ShowPrimary(dst);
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
    SyncPrimary(primary);
    BeforeWrite(primary, WholeSurface(primary));
    BeforeWrite(back, WholeSurface(back));
    primary->memory.swap(back->memory);
    ShowPrimary(primary);
    return kOk;
}

int SetColorKey(Surface* surface, uint32_t key) {
    if (!surface) return kErrInvalidParams;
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
    ShowPrimary(surface);
    return kOk;
}

int IsLost(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    return surface->lost ? kErrSurfaceLost : kOk;
}

int Restore(Surface* surface) {
    if (!surface) return kErrInvalidParams;
    if (surface->lost) {
        BeforeWrite(surface, WholeSurface(surface));
        std::fill(surface->memory.begin(), surface->memory.end(), uint8_t(0));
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
        if (o->released || !o->window) continue;
        InjectFocus(o->window, false);
        DesktopMode d = GetDesktopMode();
        PostDisplayChange(o, d.width, d.height, d.bitsPerPixel);
        InjectFocus(o->window, true);
    }
}

// ---------------------------------------------------------------- device contexts

int GetDC(Surface* surface, DeviceContext*& out) {
    out = nullptr;
    if (!surface) return kErrInvalidParams;
    if (surface->lost) return kErrSurfaceLost;
    if (surface->locks || surface->dc) return kErrSurfaceBusy;
    SyncPrimary(surface);
    BeforeWrite(surface, WholeSurface(surface));
    surface->dc = new DeviceContext{surface};
    out = surface->dc;
    return kOk;
}

int ReleaseDC(Surface* surface, DeviceContext* dc) {
    if (!surface || !dc || surface->dc != dc) return kErrInvalidParams;
    delete dc;
    surface->dc = nullptr;
    ShowPrimary(surface);
    return kOk;
}

bool BitBlt(DeviceContext* dst, int x, int y, int width, int height, DeviceContext* src, int srcX, int srcY) {
    if (!dst || !src || width < 0 || height < 0) return false;
    Surface* d = dst->surface;
    Surface* s = src->surface;
    if (!SameFormat(d->format, s->format)) return false;
    // Clipped against both surfaces, as a copy between device contexts is.
    int left = std::max({0, x, x - srcX}), top = std::max({0, y, y - srcY});
    int right = std::min({x + width, d->width, s->width - srcX + x});
    int bottom = std::min({y + height, d->height, s->height - srcY + y});
    if (left >= right || top >= bottom) return true;
    Rect sr{left - x + srcX, top - y + srcY, right - x + srcX, bottom - y + srcY};
    SourceView view(s, sr, s == d);
    size_t bytes = size_t(right - left) * size_t(BytesPerPixel(d->format));
    for (int row = top; row < bottom; ++row) memcpy(PixelAt(d, left, row), view.Row(row - top), bytes);
    return true;
}

// ---------------------------------------------------------------- clippers and palettes

int CreateClipper(Object* object, Clipper*& out) {
    out = object ? new Clipper : nullptr;
    return out ? kOk : kErrInvalidParams;
}

int SetClipperWindow(Clipper* clipper, Window* window) {
    if (!clipper) return kErrInvalidParams;
    clipper->window = window;
    return kOk;
}

void ReleaseClipper(Clipper* clipper) {
    delete clipper;
}

int CreatePalette(Object* object, const uint8_t (*entries)[4], Palette*& out) {
    out = nullptr;
    if (!object) return kErrInvalidParams;
    out = new Palette;
    if (entries) memcpy(out->entries, entries, sizeof out->entries);
    return kOk;
}

int SetPaletteEntries(Palette* palette, int start, int count, const uint8_t (*entries)[4]) {
    if (!palette || !entries || start < 0 || count < 0 || start + count > 256) return kErrInvalidParams;
    memcpy(palette->entries[start], entries, size_t(count) * 4);
    return kOk;
}

int GetPaletteEntries(Palette* palette, int start, int count, uint8_t (*entries)[4]) {
    if (!palette || !entries || start < 0 || count < 0 || start + count > 256) return kErrInvalidParams;
    memcpy(entries, palette->entries[start], size_t(count) * 4);
    return kOk;
}

void ReleasePalette(Palette* palette) {
    delete palette;
}

// ---------------------------------------------------------------- pixels to the window

bool ShowPixelsInWindow(Window* window, const Rect& dst, const void* pixels, int width, int height, int pitch,
                        const PixelFormat& format, const uint8_t (*palette)[4]) {
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (!window || !pixels || width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return false;
    const uint8_t* base = static_cast<const uint8_t*>(pixels);
    if (IsXrgb32(format) && dw == width && dh == height && pitch % 4 == 0)
        return ShowClientPixels(window, dst.left, dst.top, reinterpret_cast<const uint32_t*>(base), width,
                                height, pitch / 4);
    int bpp = BytesPerPixel(format);
    ChannelReader red(format.redMask), green(format.greenMask), blue(format.blueMask);
    std::vector<uint32_t>& out = g_dd.showScratch;
    out.resize(size_t(dw) * size_t(dh));
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) columns[size_t(x)] = int(int64_t(x) * width / dw) * bpp;
    uint32_t* o = out.data();
    for (int y = 0; y < dh; ++y) {
        const uint8_t* row = base + size_t(int64_t(y) * height / dh) * size_t(pitch);
        for (int c : columns) {
            uint32_t v = LoadPixel(row + c, bpp);
            if (format.bits == 8) {
                const uint8_t* e = palette ? palette[v & 0xFF] : nullptr;
                *o++ = e ? (uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]) : (v * 0x010101u);
            } else {
                *o++ = red.Read(v) << 16 | green.Read(v) << 8 | blue.Read(v);
            }
        }
    }
    return ShowClientPixels(window, dst.left, dst.top, out.data(), dw, dh, dw);
}

void SetMirrorOps(const MirrorOps* ops) {
    g_mirror = ops ? *ops : MirrorOps{};
}

void SetSurfaceMirror(Surface* surface, void* mirror) {
    if (!surface) return;
    surface->mirror = mirror;
    if (!mirror) surface->mirrorAhead = false;
}

void* GetSurfaceMirror(Surface* surface) {
    return surface ? surface->mirror : nullptr;
}

void MarkMirrorAhead(Surface* surface) {
    if (surface && surface->mirror) surface->mirrorAhead = true;
}

RawPixels GetRawPixels(Surface* surface) {
    if (!surface) return RawPixels{};
    return RawPixels{surface->memory.data(), surface->pitch,  surface->width, surface->height,
                     surface->format,        surface->hasKey, surface->key};
}

Point SurfaceOrigin(Surface* surface) {
    if (!surface || !surface->primary) return Point{0, 0};
    Point origin{0, 0};
    int w = 0, h = 0;
    PrimaryArea(surface->object, origin, w, h);
    return origin;
}

int LiveSurfaceCount() {
    return g_dd.liveSurfaces;
}

}  // namespace plat::dd
