// The colour pen (one run routine per depth and blend mode, the colour tinted with c * b >> 8)
// and the small primitives drawn with it: pixel, rectangle fill, clipped line, outline, pixel
// and line lists, pixel read.
#include "softrender/pixel_primitives.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "graphics/draw_settings.h"
#include "graphics/rectangles.h"
#include "image/line_clip.h"
#include "screen/blend_tables.h"
#include "softrender/colour_pen.h"
#include "softrender/pixel_access.h"

namespace softrender {
namespace {

// ---------------------------------------------------------------- the run routines

// Four 32-bit pixels as one value of the compiler's generic vectors: the same integer code on
// every processor, in wide registers where the processor has them.
using Pixels4 = uint32_t __attribute__((vector_size(16)));
inline Pixels4 Broadcast(uint32_t v) {
    return Pixels4{v, v, v, v};
}
inline void Store4(uint8_t* p, Pixels4 v) {
    std::memcpy(p, &v, 16);
}

void Copy32(const ColourPen& p, uint8_t* dst, int count) {
    const Pixels4 c4 = Broadcast(p.colour);
    int i = 0;
    for (; i + 4 <= count; i += 4) Store4(dst + 4 * i, c4);
    for (; i < count; i++) StorePixel<4>(dst + 4 * i, p.colour);
}
// Two pixels per word, the odd last one alone.
void Copy16(const ColourPen& p, uint8_t* dst, int count) {
    const uint32_t pair = p.colour | p.colour << 16;
    int i = 0;
    for (; i + 1 < count; i += 2) StorePixel<4>(dst + 2 * i, pair);
    if (i < count) StorePixel<2>(dst + 2 * i, p.colour);
}
// (d * 256 + (s - d) * P) >> 8 per channel is (d * (256 - P) + s * P) >> 8, which stays
// within 16 bits, so blue and red go together in one word.
template <class V>
inline V AlphaBlend32(V d, V keep, V srb, V sg) {
    const V rb = ((d & 0xFF00FF) * keep + srb) >> 8 & 0xFF00FF;
    const V g = ((d & 0xFF00) * keep + sg) >> 8 & 0xFF00;
    return (d & 0xFF000000u) | rb | g;
}
// The same sums a byte to a 16-bit lane, which every vector unit multiplies natively (32-bit
// lanes take several instructions on SSE2): eight pixels a step. Byte 3 weighs 256 with nothing
// added, so it comes back as it was.
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Words32 = uint16_t __attribute__((vector_size(64)));
void Alpha32(const ColourPen& p, uint8_t* dst, int count) {
    const uint32_t keep = uint32_t(256 - p.param), P = uint32_t(p.param);
    const uint32_t srb = (p.colour & 0xFF00FF) * P, sg = (p.colour & 0xFF00) * P;
    const uint16_t k = uint16_t(keep), sb = uint16_t((p.colour & 0xFF) * P),
                   sgr = uint16_t((p.colour >> 8 & 0xFF) * P), sr = uint16_t((p.colour >> 16 & 0xFF) * P);
    const Words32 mul = {k, k, k, 256, k, k, k, 256, k, k, k, 256, k, k, k, 256,
                         k, k, k, 256, k, k, k, 256, k, k, k, 256, k, k, k, 256};
    const Words32 add = {sb, sgr, sr, 0, sb, sgr, sr, 0, sb, sgr, sr, 0, sb, sgr, sr, 0,
                         sb, sgr, sr, 0, sb, sgr, sr, 0, sb, sgr, sr, 0, sb, sgr, sr, 0};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Bytes32 d;
        std::memcpy(&d, dst + 4 * i, sizeof d);
        const Words32 w = (__builtin_convertvector(d, Words32) * mul + add) >> 8;
        const Bytes32 out = __builtin_convertvector(w, Bytes32);
        std::memcpy(dst + 4 * i, &out, sizeof out);
    }
    for (; i < count; i++) StorePixel<4>(dst + 4 * i, AlphaBlend32(LoadPixel<4>(dst + 4 * i), keep, srb, sg));
}
void Alpha16(const ColourPen& p, uint8_t* dst, int count) {
    static constexpr int kShift[3] = {0, 5, 11};
    static constexpr int kMask[3] = {31, 63, 31};
    for (int i = 0; i < count; i++, dst += 2) {
        const uint32_t d = LoadPixel<2>(dst);
        uint32_t out = 0;
        for (int c = 0; c < 3; c++) {
            const int fd = int(d >> kShift[c]) & kMask[c], fs = int(p.colour >> kShift[c]) & kMask[c];
            out |= uint32_t(fd + p.sdiff[fs - fd + 255]) << kShift[c];
        }
        StorePixel<2>(dst, out);
    }
}
void Add32(const ColourPen& p, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++, dst += 4) StorePixel<4>(dst, PackedAdd32(LoadPixel<4>(dst), p.scaled));
}
void Sub32(const ColourPen& p, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++, dst += 4) StorePixel<4>(dst, PackedSub32(LoadPixel<4>(dst), p.scaled));
}
void Add16(const ColourPen& p, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++, dst += 2) StorePixel<2>(dst, PackedAdd16(LoadPixel<2>(dst), p.scaled));
}
void Sub16(const ColourPen& p, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++, dst += 2) StorePixel<2>(dst, PackedSub16(LoadPixel<2>(dst), p.scaled));
}
void Mul32(const ColourPen& p, uint8_t* dst, int count) {
    for (int i = 0; i < count; i++, dst += 4) {
        const uint32_t d = LoadPixel<4>(dst);
        uint32_t out = d & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) out |= ((d >> sh & 0xFF) * (p.colour >> sh & 0xFF) >> 8) << sh;
        StorePixel<4>(dst, out);
    }
}
void Mul16(const ColourPen& p, uint8_t* dst, int count) {
    const uint32_t r = p.colour >> 11 & 31, g = p.colour >> 5 & 63, b = p.colour & 31;
    for (int i = 0; i < count; i++, dst += 2) {
        const uint32_t d = LoadPixel<2>(dst);
        StorePixel<2>(dst,
                      ((d >> 11 & 31) * r >> 5) << 11 | ((d >> 5 & 63) * g >> 6) << 5 | ((d & 31) * b >> 5));
    }
}

// [pixel type][blend mode]
constexpr PenRunFn kRuns[2][5] = {
    {&Copy16, &Alpha16, &Add16, &Sub16, &Mul16},
    {&Copy32, &Alpha32, &Add32, &Sub32, &Mul32},
};

// ---------------------------------------------------------------- targets with alpha

// The pen's colour over one plain pixel d of the type, in blend mode C: what the runs above
// leave in a target without alpha.
template <int T, int C>
inline uint32_t PenOver(const ColourPen& p, uint32_t d) {
    if constexpr (C == 0) {
        return p.colour;
    } else if constexpr (C == 1) {
        if constexpr (T == kMemImgXrgb) {
            const uint32_t keep = uint32_t(256 - p.param), P = uint32_t(p.param);
            return AlphaBlend32(d, keep, (p.colour & 0xFF00FF) * P, (p.colour & 0xFF00) * P);
        } else {
            uint32_t out = 0;
            for (int c = 0; c < 3; c++) {
                const int sh = PixelLayout<T>::shift[c], m = int(PixelLayout<T>::mask[c]);
                const int fd = int(d >> sh) & m, fs = int(p.colour >> sh) & m;
                out |= uint32_t(fd + p.sdiff[fs - fd + 255]) << sh;
            }
            return out;
        }
    } else if constexpr (C == 2) {
        return T == kMemImgXrgb ? PackedAdd32(d, p.scaled) : PackedAdd16(d, p.scaled);
    } else if constexpr (C == 3) {
        return T == kMemImgXrgb ? PackedSub32(d, p.scaled) : PackedSub16(d, p.scaled);
    } else {
        uint32_t out = 0;
        for (int c = 0; c < 3; c++) {
            const int sh = PixelLayout<T>::shift[c], bits = PixelLayout<T>::width[c];
            const uint32_t m = PixelLayout<T>::mask[c];
            out |= ((d >> sh & m) * (p.colour >> sh & m) >> bits) << sh;
        }
        return out;
    }
}

// A target with alpha holds 4 bytes a pixel whatever its colour type; the colour composes as on a
// plain target and the alpha byte as the 3D device's blend factors weigh it (the pen's weight is
// the blend parameter in modes 1 to 3, whole in copy and multiply).
template <int T, int C>
void AlphaTargetRun(const ColourPen& p, uint8_t* dst, int count) {
    const uint32_t w = C >= 1 && C <= 3 ? uint32_t(p.param) : 255u;
    for (int i = 0; i < count; i++, dst += 4)
        StorePixel<4>(dst, ComposeOnAlphaTarget<T, C>(LoadPixel<4>(dst), w, false,
                                                      [&](uint32_t d) { return PenOver<T, C>(p, d); }));
}

constexpr PenRunFn kAlphaTargetRuns[2][5] = {
    {&AlphaTargetRun<kMemImg565, 0>, &AlphaTargetRun<kMemImg565, 1>, &AlphaTargetRun<kMemImg565, 2>,
     &AlphaTargetRun<kMemImg565, 3>, &AlphaTargetRun<kMemImg565, 4>},
    {&AlphaTargetRun<kMemImgXrgb, 0>, &AlphaTargetRun<kMemImgXrgb, 1>, &AlphaTargetRun<kMemImgXrgb, 2>,
     &AlphaTargetRun<kMemImgXrgb, 3>, &AlphaTargetRun<kMemImgXrgb, 4>},
};

// The colour tinted channel by channel with c * b >> 8, in each channel's own width.
uint32_t Tint(uint32_t colour, uint32_t bright, int type) {
    const uint32_t br = bright >> 16 & 0xFF, bg = bright >> 8 & 0xFF, bb = bright & 0xFF;
    if (type == kMemImgXrgb)
        return (colour & 0xFF000000u) | ((colour >> 16 & 0xFF) * br >> 8) << 16 |
               ((colour >> 8 & 0xFF) * bg >> 8) << 8 | ((colour & 0xFF) * bb >> 8);
    return ((colour >> 11 & 31) * br >> 8) << 11 | ((colour >> 5 & 63) * bg >> 8) << 5 |
           ((colour & 31) * bb >> 8);
}

// The colour weighed by P through the product table, packed as a pixel of the type.
uint32_t ScaledColour(uint32_t colour, int P, int type) {
    const int32_t* m = screen::Mul255Table[P];
    if (type == kMemImgXrgb)
        return uint32_t(m[colour >> 16 & 0xFF]) << 16 | uint32_t(m[colour >> 8 & 0xFF]) << 8 |
               uint32_t(m[colour & 0xFF]);
    return uint32_t(m[colour >> 11 & 31]) << 11 | uint32_t(m[colour >> 5 & 63]) << 5 |
           uint32_t(m[colour & 31]);
}

// Images the pen draws on: direct colour, with or without an alpha channel.
bool PenImage(const MEMIMG* img) {
    return !img->paletteFlag;
}

bool Empty(const Rect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

// ---------------------------------------------------------------- the pen

bool PreparePen(const MEMIMG* img, uint32_t colour, ColourPen* pen) {
    const int type = img->pixelType;
    if (type != kMemImg565 && type != kMemImgXrgb) return false;
    const DrawSettings& ds = GetDrawSettings();
    const uint32_t mode = uint32_t(ds.blendMode);
    if (mode > 4) return false;
    const int P = std::clamp(int(ds.blendParam), 0, 255);
    if (mode >= 1 && mode <= 3 && P == 0) return false;
    const uint32_t bright = ds.drawColor & 0xFFFFFF;
    if (type == kMemImg565) colour &= 0xFFFF;
    if (bright != 0xFFFFFF) colour = Tint(colour, bright, type);
    pen->colour = colour;
    pen->param = P;
    pen->sdiff = screen::SDiffTable[P];
    pen->scaled = ScaledColour(colour, P, type);
    pen->bytes = type == kMemImgXrgb || img->alphaFlag ? 4 : 2;
    pen->pitch = img->pitch;
    pen->pixels = img->pixels;
    pen->run = (img->alphaFlag ? kAlphaTargetRuns : kRuns)[type][(mode == 1 && P == 255) ? 0 : mode];
    return img->pixels != nullptr;
}

Rect PrimitiveClip(const MEMIMG* image, const Rect* clip) {
    Rect area = GetDrawSettings().drawArea;
    if (clip) ClipRectToRect_NoLock(&area, clip);
    const Rect whole{0, 0, image->width, image->height};
    ClipRectToRect_NoLock(&area, &whole);
    return area;
}

// ---------------------------------------------------------------- the primitives

void DrawPixelOnMemImg(MEMIMG* image, int x, int y, uint32_t colour, const Rect* clip) {
    if (!PenImage(image)) return;
    const Rect a = PrimitiveClip(image, clip);
    if (x < a.left || x >= a.right || y < a.top || y >= a.bottom) return;
    ColourPen pen;
    if (PreparePen(image, colour, &pen)) PenPixel(pen, x, y);
}

void BlendFillMemImgRect(MEMIMG* image, const Rect* rect, uint32_t colour, const Rect* clip) {
    if (!PenImage(image)) return;
    Rect r = rect ? *rect : Rect{0, 0, image->width, image->height};
    OrderRectCorners(&r);
    const Rect a = PrimitiveClip(image, clip);
    ClipRectToRect_NoLock(&r, &a);
    if (Empty(r)) return;
    ColourPen pen;
    if (!PreparePen(image, colour, &pen)) return;
    for (int y = r.top; y < r.bottom; y++) PenRow(pen, y, r.left, r.right - 1);
}

void BlendFillMemImgBox(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour) {
    const Rect r{x1, y1, x2, y2};
    BlendFillMemImgRect(image, &r, colour);
}

void DrawLineOnMemImg(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour, const Rect* clip) {
    const Rect a = PrimitiveClip(image, clip);
    const int L = a.left, T = a.top, R = a.right, B = a.bottom;
    if (Empty(a)) return;
    if (!shapewalk::ClipLineEnds(x1, y1, x2, y2, L, T, R, B)) return;

    const int u = x2 - x1, v = y2 - y1;
    if (u == 0 && v == 0) return;
    ColourPen pen;
    if (!PreparePen(image, colour, &pen)) return;
    const int sx = u < 0 ? -1 : 1, sy = v < 0 ? -1 : 1;
    const int au = std::abs(u), av = std::abs(v);
    int x = x1, y = y1, e = 0;
    if (au >= av) {
        for (int i = 0; i < au; i++) {
            PenPixel(pen, x, y);
            x += sx;
            e += av;
            if (e >= au) {
                y += sy;
                e -= au;
            }
        }
    } else {
        for (int i = 0; i < av; i++) {
            PenPixel(pen, x, y);
            y += sy;
            e += au;
            if (e >= av) {
                x += sx;
                e -= av;
            }
        }
    }
}

void DrawBoxOutlineOnMemImg(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour) {
    const int xr = WrapAdd(x2, -1), yt = WrapAdd(y1, 1), yb = WrapAdd(y2, -1);
    DrawLineOnMemImg(image, x1, y1, x2, y1, colour);
    DrawLineOnMemImg(image, xr, yt, xr, y2, colour);
    DrawLineOnMemImg(image, x1, yb, xr, yb, colour);
    DrawLineOnMemImg(image, x1, yt, x1, yb, colour);
}

void DrawPixelSetOnMemImg(MEMIMG* image, const PixelArrayEntry* entries, int count, const Rect* clip) {
    if (count <= 0 || !entries || !image->pixels) return;
    const int type = image->pixelType;
    if (type != kMemImg565 && type != kMemImgXrgb) return;
    const Rect a = PrimitiveClip(image, clip);
    const int alphaShift = type == kMemImgXrgb ? 24 : 16;
    const uint32_t colourBits = type == kMemImgXrgb ? 0x00FFFFFFu : 0x0000FFFFu;
    for (int i = 0; i < count; i++) {
        const PixelArrayEntry& e = entries[i];
        if (e.x < a.left || e.x >= a.right || e.y < a.top || e.y >= a.bottom) continue;
        uint8_t* p = image->pixels + ptrdiff_t(e.y) * image->pitch;
        // Into a target with alpha the entry's parameter is the pixel's alpha, as the device's
        // copy writes it.
        if (image->alphaFlag) {
            uint8_t* at = p + ptrdiff_t(e.x) * 4;
            const uint32_t keep = LoadPixel<4>(at) & ~(colourBits | 0xFFu << alphaShift);
            StorePixel<4>(
                at, keep | (e.colour & colourBits) | uint32_t(std::clamp(e.param, 0, 255)) << alphaShift);
        } else if (type == kMemImgXrgb) {
            StorePixel<4>(p + ptrdiff_t(e.x) * 4, e.colour);
        } else {
            StorePixel<2>(p + ptrdiff_t(e.x) * 2, e.colour);
        }
    }
}

void DrawLineSetOnMemImg(MEMIMG* image, const LineArrayEntry* entries, int count, const Rect* clip) {
    if (count <= 0 || !entries) return;
    for (int i = 0; i < count; i++)
        DrawLineOnMemImg(image, entries[i].x1, entries[i].y1, entries[i].x2, entries[i].y2, entries[i].colour,
                         clip);
}

uint32_t GetMemImgPixel(const MEMIMG* image, int x, int y) {
    const uint8_t* p = image->pixels + ptrdiff_t(y) * image->pitch;
    switch (MemImgBytesPerPixel(image)) {
        case 1:
            return p[x];
        case 2:
            return LoadPixel<2>(p + ptrdiff_t(x) * 2);
        case 4:
            return LoadPixel<4>(p + ptrdiff_t(x) * 4);
        default:
            return 0;
    }
}

}  // namespace softrender
