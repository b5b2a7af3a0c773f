// Glyph copying into memory images: placing, turning and clipping one glyph, then one copy
// loop per font type and pixel size whose inner loop tests only the source pixel.
#include "font/glyph_copy.h"

#include <algorithm>
#include <cstring>

namespace {

// The part of the glyph to copy: source columns c0..c1 and rows r0..r1 (exclusive ends), the
// destination byte of (c0, r0), and the byte steps of one source column and one source row.
struct Span {
    int c0, c1, r0, r1;
    uint8_t* dest;
    ptrdiff_t colStep, rowStep;
    const uint8_t* cache;  // the glyph cell's first row
    int cachePitch;
    int cellX;  // the cell's first column in the cache
    int transparent;
};

template <int Bytes>
inline void Store(uint8_t* p, uint32_t v) {
    if constexpr (Bytes == 1)
        *p = uint8_t(v);
    else if constexpr (Bytes == 2) {
        const uint16_t h = uint16_t(v);
        std::memcpy(p, &h, 2);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Plain fonts: one bit per source pixel, most significant first.
template <int Bytes>
void CopyBits(const Span& s, uint32_t mainValue) {
    for (int r = s.r0; r < s.r1; ++r) {
        const uint8_t* row = s.cache + ptrdiff_t(r) * s.cachePitch;
        uint8_t* d = s.dest + (r - s.r0) * s.rowStep;
        for (int c = s.c0; c < s.c1; ++c, d += s.colStep) {
            const int bit = s.cellX + c;
            if ((row[bit >> 3] >> (7 - (bit & 7))) & 1)
                Store<Bytes>(d, mainValue);
            else if (!s.transparent)
                Store<Bytes>(d, 0);
        }
    }
}

// Byte-per-pixel fonts: a source byte of 0 is empty, any other turns into a pixel by rule.
template <int Bytes, class Rule>
void CopyBytes(const Span& s, Rule rule) {
    for (int r = s.r0; r < s.r1; ++r) {
        const uint8_t* row = s.cache + ptrdiff_t(r) * s.cachePitch + s.cellX;
        uint8_t* d = s.dest + (r - s.r0) * s.rowStep;
        for (int c = s.c0; c < s.c1; ++c, d += s.colStep) {
            if (const uint8_t v = row[c])
                Store<Bytes>(d, rule(v));
            else if (!s.transparent)
                Store<Bytes>(d, 0);
        }
    }
}

// Colour channels of a pixel value: shift and width of red, green and blue.
struct Channels {
    int shift[3];
    int bits[3];
};
constexpr Channels kChannels32{{16, 8, 0}, {8, 8, 8}};
constexpr Channels kChannels565{{11, 5, 0}, {5, 6, 5}};

// A coverage level of 0-15 as an alpha of 0-255: a fully covered pixel is wholly the colour.
constexpr uint32_t LevelAlpha(int level) {
    return uint32_t(level) * 17;
}

// Antialiased glyph with edge: main coverage L in the low four bits, edge coverage E in the
// high four; the glyph over its edge covers L + (1 - L) E of the pixel, and the two colours mix
// by the glyph's share of that.
inline uint32_t MixEdged(uint8_t v, uint32_t mainValue, uint32_t edgeValue, const Channels& ch,
                         int alphaShift) {
    const int l = v & 15, e = v >> 4;
    if (l == 0) return LevelAlpha(e) << alphaShift | edgeValue;
    if (l == 15) return 255u << alphaShift | mainValue;
    const int a = (255 * (15 * l + (15 - l) * e) + 112) / 225;
    const int t = int(LevelAlpha(l)) * 256 / a;
    uint32_t out = uint32_t(a) << alphaShift;
    for (int i = 0; i < 3; ++i) {
        const int mask = (1 << ch.bits[i]) - 1;
        const int m = int(mainValue >> ch.shift[i]) & mask, g = int(edgeValue >> ch.shift[i]) & mask;
        const int mixed = g + (((m - g) * t) >> 8);  // an arithmetic shift floors
        out |= uint32_t(mixed & mask) << ch.shift[i];
    }
    return out;
}

template <int Bytes>
void CopyEdged(const Span& s, uint32_t mainValue, uint32_t edgeValue) {
    CopyBytes<Bytes>(s, [=](uint8_t v) { return v == 1 ? mainValue : edgeValue; });
}

}  // namespace

void CopyGlyphToMemImg(const GlyphCopy& g) {
    const FontCacheChar* ch = g.glyph;
    const FontRecord* f = g.font;
    const int w = ch->width, h = ch->height;
    // The destination rectangle, and where source (c, r) lands.
    Rect rect;
    int R = 0, T = 0;
    if (g.vertical) {
        R = g.x + f->lineHeight - ch->yOffset;
        T = g.y + g.pen + ch->xOffset;
        rect = Rect{R - h, T, R, T + w};
    } else {
        rect = Rect{g.x + g.pen + ch->xOffset, g.y + ch->yOffset, g.x + g.pen + ch->xOffset + w,
                    g.y + ch->yOffset + h};
    }
    // Clipped to the clip rectangle and to the image itself.
    Rect clipped{std::max({rect.left, g.clip->left, 0}), std::max({rect.top, g.clip->top, 0}),
                 std::min({rect.right, g.clip->right, int(g.dest->width)}),
                 std::min({rect.bottom, g.clip->bottom, int(g.dest->height)})};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return;

    // A two-byte image holds 16-bit colour whatever depth the display has: a software screen
    // of 16 bits runs on a deeper desktop.
    int depth = g.depth == 0 ? 16 : g.depth;
    if (depth == 32 && MemImgBytesPerPixel(g.dest) == 2) depth = 16;
    const bool antialiased = f->type & kFontTypeAntialias;
    // A target with an alpha channel holds 4 bytes a pixel at either depth, the alpha byte above
    // the colour: a plain glyph's pixel is drawn whole there, so it is opaque, as the 3D device
    // composes a copy.
    const bool alphaTarget = g.dest->alphaFlag && !antialiased && (depth == 16 || depth == 32);
    int bytes = depth == 8 ? 1 : depth == 16 ? (antialiased || alphaTarget ? 4 : 2) : depth == 32 ? 4 : 0;
    if (bytes == 0 || f->type > 3 || (depth == 8 && antialiased)) return;
    // The image's own pixel size rules where it differs (the font drawing surface of an
    // antialiased font is always 4 bytes a pixel).
    if (MemImgBytesPerPixel(g.dest) != bytes) return;

    int cellX, cellY;
    FontSlotCell(f, ch->slotIndex, &cellX, &cellY);
    Span s{};
    s.cache = f->memCachePixels + ptrdiff_t(cellY) * f->memCachePitch;
    s.cachePitch = f->memCachePitch;
    s.cellX = cellX;
    s.transparent = g.transparent;
    const ptrdiff_t pitch = g.dest->pitch;
    int destX, destY;
    if (g.vertical) {
        // dest (R - 1 - r, T + c)
        s.c0 = clipped.top - T, s.c1 = clipped.bottom - T;
        s.r0 = R - clipped.right, s.r1 = R - clipped.left;
        destX = R - 1 - s.r0, destY = T + s.c0;
        s.colStep = pitch, s.rowStep = -bytes;
    } else {
        s.c0 = clipped.left - rect.left, s.c1 = clipped.right - rect.left;
        s.r0 = clipped.top - rect.top, s.r1 = clipped.bottom - rect.top;
        destX = clipped.left, destY = clipped.top;
        s.colStep = bytes, s.rowStep = pitch;
    }
    s.dest = g.dest->pixels + destY * pitch + destX * bytes;

    uint32_t mainValue = g.mainValue, edgeValue = g.edgeValue;
    if (alphaTarget) {
        const uint32_t colour = depth == 16 ? 0xFFFFu : 0xFFFFFFu, opaque = 0xFFu << (depth == 16 ? 16 : 24);
        mainValue = (mainValue & colour) | opaque;
        edgeValue = (edgeValue & colour) | opaque;
    }
    switch (f->type) {
        case 0:
            if (bytes == 1) return CopyBits<1>(s, mainValue);
            if (bytes == 2) return CopyBits<2>(s, mainValue);
            return CopyBits<4>(s, mainValue);
        case 1:
            if (bytes == 1) return CopyEdged<1>(s, mainValue, edgeValue);
            if (bytes == 2) return CopyEdged<2>(s, mainValue, edgeValue);
            return CopyEdged<4>(s, mainValue, edgeValue);
        case 2:
            if (depth == 16)
                return CopyBytes<4>(s, [=](uint8_t v) { return LevelAlpha(v) << 16 | (mainValue & 0xFFFF); });
            return CopyBytes<4>(s, [=](uint8_t v) { return LevelAlpha(v) << 24 | mainValue; });
        default:
            if (depth == 16)
                return CopyBytes<4>(s, [=](uint8_t v) {
                    return MixEdged(v, mainValue & 0xFFFF, edgeValue & 0xFFFF, kChannels565, 16);
                });
            return CopyBytes<4>(s, [=](uint8_t v) {
                return MixEdged(v, mainValue & 0xFFFFFF, edgeValue & 0xFFFFFF, kChannels32, 24);
            });
    }
}
