// The stretched copy of a rectangle between screens and graphs: one stretching copy between
// surfaces, or in software rendering the fixed-point scalers on memory images (10 fraction
// bits, 1024 = one source pixel): doubled rows with a held pixel, doubled rows sampled from the
// left, bilinear, and a 16.16 walk for 256 pixels into 600 on a 640-pixel 16-bit screen. Each
// scaler writes a destination pixel from its unclipped position, so a clipped copy is exactly
// the visible part of the whole one.
#include <algorithm>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_reads.h"

namespace screen {
namespace {

namespace dd = plat::dd;

constexpr int kFracBits = 10;
constexpr int64_t kOne = 1 << kFracBits;
// The one walk with its own constants: 256 pixels into 600 of a 640-pixel-wide 16-bit image.
constexpr int kWalkDestPitch = 1280, kWalkDestWidth = 600, kWalkSourcePitch = 512, kWalkSourceWidth = 256;
constexpr uint32_t kWalkThreshold = 37574, kWalkStep = 27962;

// ---------------------------------------------------------------- pixel rules

uint32_t Lerp32(uint32_t p, uint32_t q, uint32_t f) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t a = int32_t(p >> shift & 0xFF), b = int32_t(q >> shift & 0xFF);
        out |= uint32_t((a * 256 + (b - a) * int32_t(f)) >> 8) << shift;
    }
    return out;
}

// Each 565 field interpolated in its own bit position; den is 256 (weights 0..255) or 65536.
uint32_t Lerp565(uint32_t p, uint32_t q, int64_t f, int denShift) {
    static constexpr uint32_t kFields[3] = {0xF800, 0x07E0, 0x001F};
    uint32_t out = 0;
    for (uint32_t m : kFields) {
        const int64_t a = p & m, b = q & m;
        out |= uint32_t(a + (((b - a) * f) >> denShift)) & m;
    }
    return out;
}

uint32_t Frac8(int64_t position) {
    return uint32_t(position >> 2) & 0xFF;
}

// ---------------------------------------------------------------- images

struct Plane {
    uint8_t* pixels;
    int pitch, width, height, bytes;
    uint32_t At(int64_t x, int64_t y) const {
        const uint8_t* p = pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes;
        return bytes == 4 ? *reinterpret_cast<const uint32_t*>(p) : *reinterpret_cast<const uint16_t*>(p);
    }
    void Put(int64_t x, int64_t y, uint32_t v) const {
        uint8_t* p = pixels + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytes;
        if (bytes == 4)
            *reinterpret_cast<uint32_t*>(p) = v;
        else
            *reinterpret_cast<uint16_t*>(p) = uint16_t(v);
    }
};

Plane PlaneOf(const MEMIMG* img) {
    return Plane{img->pixels, img->pitch, img->width, img->height, img->pixelType == kMemImgXrgb ? 4 : 2};
}

// The destination columns [first, last) and rows that land inside the destination image and
// whose source pixel lies inside the source image; the extra pixel of an interpolation is kept
// inside the source by clamping.
struct Span {
    int64_t first, last;
};
Span Visible(int64_t destStart, int64_t count, int64_t destSize) {
    return Span{std::max<int64_t>(0, -destStart), std::min<int64_t>(count, destSize - destStart)};
}

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct Copy {
    Plane src, dst;
    Rect s, d;
    int64_t sw, sh, dw, dh;
    uint32_t hStep, vStep;
    int64_t Clamp(int64_t v, int64_t size) const { return std::clamp<int64_t>(v, 0, size - 1); }
    bool SourceInside(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < src.width && y < src.height;
    }
    // The source rows i (of sh) of a doubled copy that can land inside both images: rectangles
    // far larger than either image are not stepped through.
    Span DoubledSourceRows() const {
        return Span{
            std::max({int64_t(0), -int64_t(s.top), FloorDiv(-int64_t(d.top) - 1, 2)}),
            std::min({sh, src.height - int64_t(s.top), FloorDiv(dst.height - int64_t(d.top), 2) + 1})};
    }
};

// Cases a and d: each source row gives two equal destination rows; a pixel is the held one (the
// last crossed, or the row's first) until the position crosses into a new source pixel, where
// it is the blend of the held and the new one.
template <class LerpFn>
void DoubledRowsHeld(const Copy& c, LerpFn lerp) {
    const Span cols = Visible(c.d.left, c.dw, c.dst.width);
    const Span rows = c.DoubledSourceRows();
    for (int64_t i = rows.first; i < rows.last; i++) {
        const int64_t sy = c.s.top + i;
        if (sy < 0 || sy >= c.src.height) continue;
        for (int64_t j = std::max<int64_t>(cols.first, 0); j < cols.last; j++) {
            const int64_t x = j * c.hStep, next = x + c.hStep;
            const int64_t index = x >> kFracBits;
            // The held pixel: the one crossed last, which is the one left of the current.
            const int64_t heldX = c.s.left + std::max<int64_t>(index - 1, 0);
            if (!c.SourceInside(heldX, sy)) continue;
            uint32_t out = c.src.At(heldX, sy);
            if ((next >> kFracBits) != index) {
                if (!c.SourceInside(c.s.left + index, sy)) continue;
                out = lerp(out, c.src.At(c.s.left + index, sy), Frac8(x));
            }
            for (int64_t k = 0; k < 2; k++) {
                const int64_t dy = c.d.top + 2 * i + k;
                if (dy >= 0 && dy < c.dst.height) c.dst.Put(c.d.left + j, dy, out);
            }
        }
    }
}

// Case b: row pairs from the row at y, dw - 1 pixels blended with their right neighbour; the
// last column and last two rows stay as they were.
void DoubledRowsSampled(const Copy& c) {
    const Span cols = Visible(c.d.left, c.dw - 1, c.dst.width);
    // Row pairs start at even i; only those reaching the destination image are taken.
    const int64_t firstRow = std::max<int64_t>(0, -int64_t(c.d.top) - 1);
    const int64_t lastRow = std::min<int64_t>(c.dh - 2, c.dst.height - int64_t(c.d.top));
    for (int64_t i = firstRow + (firstRow & 1); i < lastRow; i += 2) {
        const int64_t y = c.s.top * kOne + (i / 2) * 2 * int64_t(c.vStep);
        const int64_t sy = y >> kFracBits;
        for (int64_t j = std::max<int64_t>(cols.first, 0); j < cols.last; j++) {
            const int64_t x = c.s.left * kOne + j * int64_t(c.hStep);
            const int64_t sx = x >> kFracBits;
            if (!c.SourceInside(sx, sy)) continue;
            const uint32_t out =
                Lerp32(c.src.At(sx, sy), c.src.At(c.Clamp(sx + 1, c.src.width), sy), Frac8(x));
            for (int64_t k = 0; k < 2; k++) {
                const int64_t dy = c.d.top + i + k;
                if (dy >= 0 && dy < c.dst.height) c.dst.Put(c.d.left + j, dy, out);
            }
        }
    }
}

// The 32-bit rule on two channels at once: p x (256 - f) + q x f never carries out of a
// channel's 16 bits, and the floor of its 256th is the rule's.
inline uint32_t LerpPacked(uint32_t p, uint32_t q, uint32_t f) {
    const uint32_t g = 256 - f;
    const uint32_t rb = ((p & 0xFF00FF) * g + (q & 0xFF00FF) * f) >> 8 & 0xFF00FF;
    const uint32_t gr = ((p & 0x00FF00) * g + (q & 0x00FF00) * f) >> 8 & 0x00FF00;
    return rb | gr;
}

// One destination row from two rows already blended across: every pixel by the same weight.
void BlendRows(uint32_t* out, const uint32_t* top, const uint32_t* bottom, int64_t n, uint32_t f) {
    int64_t j = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), wf = _mm_set1_epi16(int16_t(f)),
                  wg = _mm_set1_epi16(int16_t(256 - f)), colour = _mm_set1_epi32(0xFFFFFF);
    for (; j + 4 <= n; j += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + j));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wg),
                                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wf)),
                                          8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wg),
                                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wf)),
                                          8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
#endif
    for (; j < n; j++) out[j] = LerpPacked(top[j], bottom[j], f);
}

// One source row blended across: each output from the pixels at left and right by its weight.
void BlendAcross(uint32_t* out, const uint32_t* src, const int32_t* left, const int32_t* right,
                 const uint32_t* weight, int64_t n) {
    int64_t k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256), colour = _mm_set1_epi32(0xFFFFFF);
    auto lanes = [](uint32_t w0, uint32_t w1) {
        return _mm_unpacklo_epi64(_mm_set1_epi16(int16_t(w0)), _mm_set1_epi16(int16_t(w1)));
    };
    for (; k + 4 <= n; k += 4) {
        const __m128i a = _mm_set_epi32(int(src[left[k + 3]]), int(src[left[k + 2]]), int(src[left[k + 1]]),
                                        int(src[left[k]]));
        const __m128i b = _mm_set_epi32(int(src[right[k + 3]]), int(src[right[k + 2]]),
                                        int(src[right[k + 1]]), int(src[right[k]]));
        const __m128i flo = lanes(weight[k], weight[k + 1]), fhi = lanes(weight[k + 2], weight[k + 3]);
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(full, flo)),
                          _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), flo)),
            8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(full, fhi)),
                          _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), fhi)),
            8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_and_si128(_mm_packus_epi16(lo, hi), colour));
    }
#endif
    for (; k < n; k++) out[k] = LerpPacked(src[left[k]], src[right[k]], weight[k]);
}

// Case c: bilinear over rows and columns 0 .. size - 2. Each source row is blended across once
// into a row buffer, which the destination rows that read it blend down.
void Bilinear(const Copy& c) {
    const Span cols = Visible(c.d.left, c.dw - 1, c.dst.width);
    const Span rows = Visible(c.d.top, c.dh - 1, c.dst.height);
    // The columns whose source pixel lies inside the source, with where they read.
    static std::vector<int32_t> left, right;
    static std::vector<uint32_t> weight, across[2];
    int64_t j0 = std::max<int64_t>(cols.first, 0), j1 = cols.last;
    auto sourceX = [&](int64_t j) { return c.s.left * kOne + j * int64_t(c.hStep); };
    while (j0 < j1 && (sourceX(j0) >> kFracBits) < 0) j0++;
    while (j1 > j0 && (sourceX(j1 - 1) >> kFracBits) >= c.src.width) j1--;
    const int64_t n = j1 - j0;
    if (n <= 0) return;
    left.resize(size_t(n));
    right.resize(size_t(n));
    weight.resize(size_t(n));
    for (int64_t k = 0; k < n; k++) {
        const int64_t x = sourceX(j0 + k), sx = x >> kFracBits;
        left[size_t(k)] = int32_t(sx);
        right[size_t(k)] = int32_t(c.Clamp(sx + 1, c.src.width));
        weight[size_t(k)] = Frac8(x);
    }
    // Two rows blended across, kept while the destination rows read them.
    int64_t cached[2] = {-1, -1};
    across[0].resize(size_t(n));
    across[1].resize(size_t(n));
    auto fill = [&](int slot, int64_t sy) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(c.src.pixels + ptrdiff_t(sy) * c.src.pitch);
        BlendAcross(across[slot].data(), src, left.data(), right.data(), weight.data(), n);
        cached[slot] = sy;
    };
    for (int64_t i = std::max<int64_t>(rows.first, 0); i < rows.last; i++) {
        const int64_t y = c.s.top * kOne + i * int64_t(c.vStep);
        const int64_t sy = y >> kFracBits;
        if (sy < 0 || sy >= c.src.height) continue;
        const int64_t sy1 = c.Clamp(sy + 1, c.src.height);
        int a = cached[0] == sy ? 0 : cached[1] == sy ? 1 : -1;
        if (a < 0) {
            a = cached[0] == sy1 ? 1 : 0;
            fill(a, sy);
        }
        const int b = sy1 == sy ? a : 1 - a;
        if (cached[b] != sy1) fill(b, sy1);
        const uint32_t* top = across[a].data();
        const uint32_t* bottom = across[b].data();
        uint32_t* out = reinterpret_cast<uint32_t*>(c.dst.pixels + ptrdiff_t(c.d.top + i) * c.dst.pitch) +
                        (c.d.left + j0);
        BlendRows(out, top, bottom, n, Frac8(y));
    }
}

// The 16.16 walk of 256 pixels into 600.
void Walk256To600(const Copy& c) {
    const Span rows = c.DoubledSourceRows();
    for (int64_t i = rows.first; i < rows.last; i++) {
        const int64_t sy = c.s.top + i;
        if (sy < 0 || sy >= c.src.height) continue;
        int64_t sx = c.s.left;
        uint32_t k = c.src.At(c.Clamp(sx, c.src.width), sy);
        int64_t n = 0;
        for (int64_t j = 0; j < kWalkDestWidth; j++) {
            uint32_t out = k;
            if (uint32_t(n) > kWalkThreshold) {
                sx++;
                const uint32_t next = c.src.At(c.Clamp(sx, c.src.width), sy);
                out = Lerp565(k, next, n, 16);
                n -= 65536;
                k = next;
            }
            n += kWalkStep;
            const int64_t dx = c.d.left + j;
            if (dx < 0 || dx >= c.dst.width) continue;
            for (int64_t r = 0; r < 2; r++) {
                const int64_t dy = c.d.top + 2 * i + r;
                if (dy >= 0 && dy < c.dst.height) c.dst.Put(dx, dy, out);
            }
        }
    }
}

// The image a screen id or graph names for the copy: the screens' memory images, or a view of
// a graph's first tile in its body image (so a copy never reaches a neighbouring tile). A graph
// written to stops using what was derived from its old pixels.
MEMIMG* MemImgFor(int id, MEMIMG* view, bool written) {
    ScreenState& s = Screen();
    if (id == kScreenFront) {
        ReadFrontIntoMemImg();
        return &s.primaryImg;
    }
    if (id == kScreenBack) return &s.backImg;
    GraphRecord* g = GetGraphRecord_NoLock(id);
    Surface2DRecord* tile = g && g->tileCount > 0 ? GetSurface2DRecord(g->tiles[0]) : nullptr;
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body || !MemImgHasPixels(&body->image)) return nullptr;
    if (written) ForgetMemImgDerived(&body->image);
    return TileMemImg(tile, body, view);
}

dd::Surface* SurfaceFor(int id, int* x, int* y) {
    *x = *y = 0;
    if (id == kScreenFront) {
        Rect front{};
        GetFrontRectOnPrimary(&front);
        *x = front.left;
        *y = front.top;
        return ScreenSurfaceForId(kScreenFront);
    }
    if (id == kScreenBack) return ScreenSurfaceForId(kScreenBack);
    GraphRecord* g = GetGraphRecord_NoLock(id);
    Surface2DRecord* tile = g && g->tileCount > 0 ? GetSurface2DRecord(g->tiles[0]) : nullptr;
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body || !body->surface) return nullptr;
    *x = tile->xInBody;
    *y = tile->yInBody;
    return body->surface;
}

// r moved by (x, y) into out; false when a corner would leave the int range.
bool Moved(const Rect& r, int x, int y, Rect* out) {
    const int64_t v[4] = {int64_t(r.left) + x, int64_t(r.top) + y, int64_t(r.right) + x,
                          int64_t(r.bottom) + y};
    for (int64_t e : v)
        if (e < INT32_MIN || e > INT32_MAX) return false;
    *out = Rect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
    return true;
}

// Sizes the scalers step through: positive, and no enlargement past 1024 times (the step
// would go below 0).
bool StepsValid(int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
    return sw > 0 && sh > 0 && dw > 0 && dh > 0 && dw <= sw * kOne && dh <= sh * kOne;
}

}  // namespace

int StretchCopyMemImg(MEMIMG* dest, const Rect* destRect, const MEMIMG* source, const Rect* sourceRect) {
    if (!dest || !source || !destRect || !sourceRect || !MemImgHasPixels(dest) || !MemImgHasPixels(source))
        return -1;
    if (dest->pixelType != source->pixelType ||
        (dest->pixelType != kMemImg565 && dest->pixelType != kMemImgXrgb) || dest->paletteFlag ||
        source->paletteFlag || dest->alphaFlag || source->alphaFlag)
        return -1;
    Copy c{PlaneOf(source), PlaneOf(dest), *sourceRect, *destRect, 0, 0, 0, 0, 0, 0};
    c.sw = int64_t(c.s.right) - c.s.left;
    c.sh = int64_t(c.s.bottom) - c.s.top;
    c.dw = int64_t(c.d.right) - c.d.left;
    c.dh = int64_t(c.d.bottom) - c.d.top;
    if (!StepsValid(c.sw, c.sh, c.dw, c.dh)) return -1;
    c.hStep = uint32_t(c.sw * kOne / c.dw) - 1;
    c.vStep = uint32_t(c.sh * kOne / c.dh) - 1;
    const bool doubledRows = c.dh == 2 * c.sh && c.dw != 2 * c.sw;
    if (dest->pixelType == kMemImgXrgb) {
        if (doubledRows && c.dw > c.sw)
            DoubledRowsHeld(c, [](uint32_t p, uint32_t q, uint32_t f) { return Lerp32(p, q, f); });
        else if (doubledRows)
            DoubledRowsSampled(c);
        else
            Bilinear(c);
        return 0;
    }
    if (!doubledRows || c.dw <= c.sw) return 0;  // other 16-bit ratios are not drawn
    if (dest->pitch == kWalkDestPitch && c.dw == kWalkDestWidth && source->pitch == kWalkSourcePitch &&
        c.sw == kWalkSourceWidth)
        Walk256To600(c);
    else
        DoubledRowsHeld(c, [](uint32_t p, uint32_t q, uint32_t f) { return Lerp565(p, q, f, 8); });
    return 0;
}

int StretchCopyScreenRect_NoLock(const Rect* source, const Rect* dest, int sourceId, int destId) {
    if (!source || !dest) return -1;
    CallSlot(Neighbours().endScene, 0);
    if (!ScreensAreMemImgs()) {
        int dx, dy, sx, sy;
        dd::Surface* to = SurfaceFor(destId, &dx, &dy);
        dd::Surface* from = SurfaceFor(sourceId, &sx, &sy);
        if (!to || !from) return -1;
        // The caller's rectangles stay as given (they are reused frame after frame); the copy is
        // moved to where the ids' images lie in their surfaces.
        Rect s, d;
        if (!Moved(*source, sx, sy, &s) || !Moved(*dest, dx, dy, &d)) return -1;  // past the int range
        const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
        const int64_t dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return -1;
        // The source clipped to its surface, the destination cut in proportion.
        const dd::SurfaceInfo info = dd::GetSurfaceInfo(from);
        Rect bounds{0, 0, info.width, info.height};
        // The front buffer's positions are the desktop's: its pixels start where the window is.
        if (sourceId == kScreenFront) Moved(bounds, sx, sy, &bounds);
        Rect cs{std::max(s.left, bounds.left), std::max(s.top, bounds.top), std::min(s.right, bounds.right),
                std::min(s.bottom, bounds.bottom)};
        if (cs.right <= cs.left || cs.bottom <= cs.top) return 0;
        // Both factors can pass 2^32: the products are taken in 128 bits.
        auto cut = [](int64_t start, int64_t along, int64_t dSize, int64_t sSize) {
            return int32_t(start + int64_t(__int128(along) * dSize / sSize));
        };
        Rect cd{cut(d.left, int64_t(cs.left) - s.left, dw, sw), cut(d.top, int64_t(cs.top) - s.top, dh, sh),
                cut(d.left, int64_t(cs.right) - s.left, dw, sw),
                cut(d.top, int64_t(cs.bottom) - s.top, dh, sh)};
        if (cd.right <= cd.left || cd.bottom <= cd.top) return 0;
        const plat::Rect ps{cs.left, cs.top, cs.right, cs.bottom}, pd{cd.left, cd.top, cd.right, cd.bottom};
        dd::BltCopy(to, &pd, from, &ps);
        return 0;
    }
    MEMIMG toView, fromView;
    MEMIMG* to = MemImgFor(destId, &toView, true);
    MEMIMG* from = MemImgFor(sourceId, &fromView, false);
    if (!to || !from) return -1;
    return StretchCopyMemImg(to, dest, from, source);
}

}  // namespace screen
