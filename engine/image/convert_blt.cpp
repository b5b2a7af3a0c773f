// The converting blitter. A call settles everything before it touches a pixel: which path
// applies (index copy, same format, key to alpha on the same layout, a fast pair from the
// table, or the generic conversion), and for the generic one a lookup table per channel and
// the dither thresholds. Each path is a tight loop chosen from a table by pixel sizes.
#include "image/convert_blt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/color_format.h"
#include "image/convert_blt_pixels.h"
#include "image/convert_blt_wide_rows.h"

using namespace convertblt;

namespace {

// The rows of one call: where each side's first pixel of the rectangle is and how they step.
struct Rows {
    uint8_t* dest;
    int destPitch;
    const uint8_t* src;
    int srcPitch;
    const uint8_t* alpha;
    int alphaPitch;
    int width;
    int height;
};

// ---------------------------------------------------------------- index and same-format copies

int CopyIndexRows(const Rows& r, int mirror) {
    int highest = 0;
    for (int y = 0; y < r.height; y++) {
        const uint8_t* s = r.src + ptrdiff_t(y) * r.srcPitch;
        uint8_t* d = r.dest + ptrdiff_t(y) * r.destPitch;
        if (mirror)
            std::reverse_copy(s, s + r.width, d);
        else
            std::memcpy(d, s, size_t(r.width));
        highest = std::max<int>(highest, *std::max_element(s, s + r.width));
    }
    return highest;
}

template <int Bytes>
void CopySameRowsMirrored(const Rows& r) {
    for (int y = 0; y < r.height; y++) {
        const uint8_t* s = r.src + ptrdiff_t(y) * r.srcPitch;
        uint8_t* d = r.dest + ptrdiff_t(y) * r.destPitch + ptrdiff_t(r.width - 1) * Bytes;
        for (int x = 0; x < r.width; x++, s += Bytes, d -= Bytes) std::memcpy(d, s, Bytes);
    }
}

template <int Bytes>
void CopySameRowsKeyed(const Rows& r, uint32_t key) {
    for (int y = 0; y < r.height; y++) {
        const uint8_t* s = r.src + ptrdiff_t(y) * r.srcPitch;
        uint8_t* d = r.dest + ptrdiff_t(y) * r.destPitch;
        for (int x = 0; x < r.width; x++, s += Bytes, d += Bytes)
            if (LoadN<Bytes>(s) != key) std::memcpy(d, s, Bytes);
    }
}

void CopySameRows(const Rows& r, int bytes) {
    for (int y = 0; y < r.height; y++)
        std::memcpy(r.dest + ptrdiff_t(y) * r.destPitch, r.src + ptrdiff_t(y) * r.srcPitch,
                    size_t(r.width) * size_t(bytes));
}

using RowsFn = void (*)(const Rows&);
using KeyedRowsFn = void (*)(const Rows&, uint32_t);
constexpr RowsFn kMirroredCopy[5] = {nullptr, CopySameRowsMirrored<1>, CopySameRowsMirrored<2>,
                                     CopySameRowsMirrored<3>, CopySameRowsMirrored<4>};
constexpr KeyedRowsFn kKeyedCopy[5] = {nullptr, CopySameRowsKeyed<1>, CopySameRowsKeyed<2>,
                                       CopySameRowsKeyed<3>, CopySameRowsKeyed<4>};

// ---------------------------------------------------------------- key to alpha on the same layout

// Pixels whose colour equals the key lose their alpha bits, all others get them. Only the
// colour bits are compared, so bits outside the channels never hide a key pixel.
template <int Bytes>
void KeyToAlphaRows(const Rows& r, int destStep, uint32_t rgbMask, uint32_t keyRgb, uint32_t alphaMask,
                    uint32_t forcedBits) {
    for (int y = 0; y < r.height; y++) {
        const uint8_t* s = r.src + ptrdiff_t(y) * r.srcPitch;
        uint8_t* d =
            r.dest + ptrdiff_t(y) * r.destPitch + (destStep < 0 ? ptrdiff_t(r.width - 1) * Bytes : 0);
        for (int x = 0; x < r.width; x++, s += Bytes, d += destStep) {
            uint32_t p = LoadN<Bytes>(s) | forcedBits;
            uint32_t opaque = (p & rgbMask) == keyRgb ? 0 : alphaMask;
            StoreN<Bytes>(d, (p & ~alphaMask) | opaque);
        }
    }
}
using KeyToAlphaFn = void (*)(const Rows&, int, uint32_t, uint32_t, uint32_t, uint32_t);
constexpr KeyToAlphaFn kKeyToAlphaRows[5] = {nullptr, KeyToAlphaRows<1>, KeyToAlphaRows<2>, KeyToAlphaRows<3>,
                                             KeyToAlphaRows<4>};

// ---------------------------------------------------------------- fast pairs

struct FastContext {
    uint32_t palette[256];  // 0x00RRGGBB per index
    uint32_t key;           // 0x00RRGGBB
    uint32_t key555;
};

using FastRowFn = void (*)(uint8_t* d, const uint8_t* s, int n, const FastContext& c);

inline uint32_t To555(uint32_t b0, uint32_t b1, uint32_t b2) {
    return (b2 >> 3) << 10 | (b1 >> 3) << 5 | (b0 >> 3);
}

void Pal8To565(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 2) {
        uint32_t e = c.palette[s[i]];
        Put16(d, ((e >> 8) & 0xF800) | ((e >> 5) & 0x07E0) | ((e >> 3) & 0x001F));
    }
}
void Pal8To555(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 2) {
        uint32_t e = c.palette[s[i]];
        Put16(d, ((e >> 9) & 0x7C00) | ((e >> 6) & 0x03E0) | ((e >> 3) & 0x001F) | 0x8000);
    }
}
void Pal8ToXrgb32(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 4) Put32(d, c.palette[s[i]] | 0xFF000000);
}
void Rgb24To565(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 2, s += 3)
        Put16(d, uint32_t(s[2] >> 3) << 11 | uint32_t(s[1] >> 2) << 5 | uint32_t(s[0] >> 3));
}
void Rgb24To555(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 2, s += 3) Put16(d, To555(s[0], s[1], s[2]) | 0x8000);
}
void R565ToRgb24(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 3, s += 2) {
        uint32_t p = LoadN<2>(s);
        d[0] = uint8_t((p & 0x1F) << 3);
        d[1] = uint8_t((p & 0x7E0) >> 3);
        d[2] = uint8_t((p & 0xF800) >> 8);
    }
}
void R565ToXrgb32(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 4, s += 2) {
        uint32_t p = LoadN<2>(s);
        Put32(d, (p & 0x1F) << 3 | (p & 0x7E0) << 5 | (p & 0xF800) << 8);
    }
}
void R565To555(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 2, s += 2) {
        uint32_t p = LoadN<2>(s);
        Put16(d, (p & 0x1F) | ((p & 0xFFC0) >> 1));
    }
}
void R555To565(uint8_t* d, const uint8_t* s, int n, const FastContext&) {
    for (int i = 0; i < n; i++, d += 2, s += 2) {
        uint32_t p = LoadN<2>(s);
        Put16(d, (p & 0x3F) | ((p & 0x7FE0) << 1));
    }
}
void Pal8ToA555Keyed(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 2) {
        uint32_t e = c.palette[s[i]];
        e |= e != c.key ? 0x01000000 : 0;
        Put16(d, ((e >> 6) & 0x03E0) | ((e >> 3) & 0x001F) | ((e >> 9) & 0xFC00));
    }
}
void Pal8ToArgb32Keyed(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 4) {
        uint32_t e = c.palette[s[i]];
        Put32(d, e | (e != c.key ? 0xFF000000 : 0));
    }
}
void Rgb24ToA555Keyed(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 2, s += 3) {
        uint32_t v = To555(s[0], s[1], s[2]);
        Put16(d, v | (v != c.key555 ? 0x8000 : 0));
    }
}
void Rgb24ToArgb32Keyed(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 4, s += 3) {
        uint32_t v = LoadN<3>(s);
        Put32(d, v | (v != c.key ? 0xFF000000 : 0));
    }
}
void R565ToA555Keyed(uint8_t* d, const uint8_t* s, int n, const FastContext& c) {
    for (int i = 0; i < n; i++, d += 2, s += 2) {
        uint32_t p = LoadN<2>(s);
        uint32_t v = ((p & 0xFFC0) >> 1) | (p & 0x1F);
        Put16(d, v | (v != c.key555 ? 0x8000 : 0));
    }
}

struct FastPair {
    PixelKind src;
    PixelKind dest;
    int keyToAlpha;
    int srcBytes;
    int destBytes;
    int widens;  // 1: a channel gains bits, and the low bits are left 0
    FastRowFn row;
};

// One row per format pair with a dedicated loop; pairs not listed take the generic path. The
// pairs 24 to 32 bits and 32 bits to 565 run as whole-register rows (below) instead.
constexpr FastPair kFastPairs[] = {
    {kKindPal8, kKind565, 0, 1, 2, 0, Pal8To565},
    {kKindPal8, kKind555, 0, 1, 2, 0, Pal8To555},
    {kKindPal8, kKindXrgb32, 0, 1, 4, 0, Pal8ToXrgb32},
    {kKindRgb24, kKind565, 0, 3, 2, 0, Rgb24To565},
    {kKindRgb24, kKind555, 0, 3, 2, 0, Rgb24To555},
    {kKind565, kKindRgb24, 0, 2, 3, 1, R565ToRgb24},
    {kKind565, kKindXrgb32, 0, 2, 4, 1, R565ToXrgb32},
    {kKind565, kKind555, 0, 2, 2, 0, R565To555},
    {kKind555, kKind565, 0, 2, 2, 1, R555To565},
    {kKindPal8, kKindA555, 1, 1, 2, 0, Pal8ToA555Keyed},
    {kKindPal8, kKindArgb32, 1, 1, 4, 0, Pal8ToArgb32Keyed},
    {kKindRgb24, kKindA555, 1, 3, 2, 0, Rgb24ToA555Keyed},
    {kKindRgb24, kKindArgb32, 1, 3, 4, 0, Rgb24ToArgb32Keyed},
    {kKind565, kKindA555, 1, 2, 2, 0, R565ToA555Keyed},
};

const FastPair* FindFastPair(const ColorFormat& src, const ColorFormat& dest, int keyToAlpha) {
    PixelKind s = SourceKind(src), d = DestKind(dest);
    for (const FastPair& f : kFastPairs)
        if (f.src == s && f.dest == d && f.keyToAlpha == keyToAlpha) return &f;
    return nullptr;
}

void FillPaletteValues(uint32_t (&out)[256], const ColorFormat& f) {
    for (int i = 0; i < 256; i++) out[i] = PaletteValue(f.palette[i]);
}

// ---------------------------------------------------------------- generic conversion

// One destination channel: an index taken from a source pixel (the channel's lowest run of
// mask bits) looks up the converted value, already at its destination place and limited to
// its mask. Dithering adds one destination step where the dropped low bits say so.
struct ChannelPlan {
    uint32_t indexMask;  // the channel's bits in the source pixel, at bit 0 after the shift
    int indexShift;
    int indexDrop;  // channels wider than 16 bits are indexed by their top 16 bits
    const uint32_t* table;
    uint64_t destMask;  // the destination channel's bits; 0 for constant channels
    uint64_t step;      // one destination unit
    uint32_t dropped;   // low source bits that the narrowing drops
    uint8_t threshold[16];
};

struct ChannelTables {
    uint32_t small[4][256];
    std::vector<uint32_t> large[4];
    bool repeatWiden;  // widening repeats the top bits instead of the blitter's formula
};

// The converted value of source channel value c: narrowing drops low bits; widening spreads
// the value so that the largest source value becomes the largest destination value, by the
// blitter's formula or, with repeatWiden, by repeating the value's bits below it (16 of 5 bits
// gives 132 of 8, where the formula gives 131). A source width of 0 gives 0.
uint32_t ScaleChannel(uint32_t c, int srcWidth, int diff, bool repeatWiden) {
    if (diff > 0) return c >> diff;
    if (diff == 0 || srcWidth == 0) return c;
    int k = -diff;
    if (repeatWiden) {
        uint64_t v = c;
        int have = srcWidth;
        while (have < srcWidth + k) {
            v = v << srcWidth | c;
            have += srcWidth;
        }
        return uint32_t(v >> (have - srcWidth - k));
    }
    uint64_t maxSrc = (uint64_t(1) << srcWidth) - 1;
    return uint32_t((uint64_t(c) << k) + uint64_t(c) * ((uint64_t(1) << k) - 1) / maxSrc);
}

// Builds the plan of one channel. srcWidth and srcShift locate it in the pixel it is read
// from; diff is source width minus destination width (0 without scaling); clamp limits the
// result to the destination mask.
void BuildChannel(ChannelPlan& plan, ChannelTables& tables, int slot, int srcWidth, int srcShift, int diff,
                  uint32_t destMask, int destShift, int dither) {
    int indexBits = std::min(srcWidth, 16);
    int drop = srcWidth - indexBits;
    plan.indexMask = srcWidth == 0 ? 0 : uint32_t((uint64_t(1) << indexBits) - 1);
    plan.indexShift = srcShift + drop;
    plan.indexDrop = drop;
    size_t entries = size_t(1) << indexBits;
    uint32_t* table = tables.small[slot];
    if (entries > 256) {
        tables.large[slot].assign(entries, 0);
        table = tables.large[slot].data();
    }
    for (size_t i = 0; i < entries; i++) {
        uint64_t v = uint64_t(ScaleChannel(uint32_t(i << drop), srcWidth, diff, tables.repeatWiden))
                     << destShift;
        table[i] = uint32_t(std::min<uint64_t>(v, destMask));
    }
    plan.table = table;
    plan.destMask = destMask;
    plan.step = destMask == 0 ? 0 : uint64_t(1) << destShift;
    int lose = dither != 0 && diff > 0 && destMask != 0 ? std::min(diff, indexBits) : 0;
    plan.dropped = lose == 0 ? 0 : (uint32_t(1) << lose) - 1;
    for (int i = 0; i < 16; i++)
        plan.threshold[i] = lose == 0 ? 0xFF : uint8_t(((uint32_t(1) << lose) * kBayer4x4[i]) >> 4);
}

// A channel whose value never changes (absent, full alpha, or zero for alpha only).
void BuildConstantChannel(ChannelPlan& plan, ChannelTables& tables, int slot, uint32_t value) {
    tables.small[slot][0] = value;
    plan = ChannelPlan{};
    plan.table = tables.small[slot];
    plan.destMask = value;  // the dither's limit leaves the value as it is
    std::fill(std::begin(plan.threshold), std::end(plan.threshold), uint8_t(0xFF));
}

struct GenericPlan {
    ChannelPlan ch[4];  // red, green, blue, alpha
    uint32_t srcPalette[256];
    uint32_t alphaPalette[256];
    int alphaBytes;
    uint32_t storeBits;   // NoneMask for 16- and 32-bit destinations
    uint32_t keyRgbMask;  // key to alpha: the colour bits compared, the key's colour, the alpha bits
    uint32_t keyRgb;
    uint32_t keyAlpha;
    uint32_t key;  // key transparency: the raw source value skipped
    int destStep;
};

inline uint32_t ChannelIndex(const ChannelPlan& c, uint32_t q) {
    return (q >> c.indexShift) & c.indexMask;
}

template <int SrcBytes, int DestBytes, int Dither, bool KeyTransparent, bool AlphaImage>
void GenericRows(const Rows& r, const GenericPlan& g) {
    uint32_t carry[4] = {0, 0, 0, 0};
    for (int y = 0; y < r.height; y++) {
        const uint8_t* s = r.src + ptrdiff_t(y) * r.srcPitch;
        const uint8_t* a = AlphaImage ? r.alpha + ptrdiff_t(y) * r.alphaPitch : nullptr;
        uint8_t* d =
            r.dest + ptrdiff_t(y) * r.destPitch + (g.destStep < 0 ? ptrdiff_t(r.width - 1) * DestBytes : 0);
        for (int x = 0; x < r.width; x++, s += SrcBytes, d += g.destStep) {
            uint32_t raw = LoadN<SrcBytes>(s);
            if constexpr (KeyTransparent) {
                if (raw == g.key) continue;
            }
            uint32_t
                q[2];  // the pixel each channel is read from: the source, and for alpha maybe the alpha image
            q[0] = SrcBytes == 1 ? g.srcPalette[raw] : raw;
            q[1] = q[0];
            if constexpr (AlphaImage) {
                uint32_t araw = LoadPixelBytes(a + ptrdiff_t(x) * g.alphaBytes, g.alphaBytes);
                q[1] = g.alphaBytes == 1 ? g.alphaPalette[araw] : araw;
            }
            uint64_t out = 0;
            for (int c = 0; c < 4; c++) {
                const ChannelPlan& cp = g.ch[c];
                uint32_t idx = ChannelIndex(cp, q[c == 3]);
                uint64_t v = cp.table[idx];
                if constexpr (Dither == 1) {
                    v += cp.threshold[(x & 3) + 4 * (y & 3)] < (idx & cp.dropped) ? cp.step : 0;
                    v = std::min(v, cp.destMask);
                } else if constexpr (Dither == 2) {
                    carry[c] += idx & cp.dropped;
                    v += carry[c] > cp.dropped ? cp.step : 0;
                    carry[c] &= cp.dropped;
                    v = std::min(v, cp.destMask);
                }
                out |= v;
            }
            uint32_t o = uint32_t(out);
            uint32_t opaque = (o & g.keyRgbMask) == g.keyRgb ? 0 : g.keyAlpha;
            o = (o & ~g.keyAlpha) | opaque;
            StoreN<DestBytes>(d, o | g.storeBits);
        }
    }
}

using GenericFn = void (*)(const Rows&, const GenericPlan&);

// The loop for one call, by source and destination pixel size, dither, key transparency and
// alpha image: [dither][keyed][alpha image].
template <int S, int D>
constexpr GenericFn kGenericVariants[3][2][2] = {
    {{GenericRows<S, D, 0, false, false>, GenericRows<S, D, 0, false, true>},
     {GenericRows<S, D, 0, true, false>, GenericRows<S, D, 0, true, true>}},
    {{GenericRows<S, D, 1, false, false>, GenericRows<S, D, 1, false, true>},
     {GenericRows<S, D, 1, true, false>, GenericRows<S, D, 1, true, true>}},
    {{GenericRows<S, D, 2, false, false>, GenericRows<S, D, 2, false, true>},
     {GenericRows<S, D, 2, true, false>, GenericRows<S, D, 2, true, true>}}};

template <int S>
GenericFn PickGenericForDest(int destBytes, int dither, int keyed, int alphaImage) {
    switch (destBytes) {
        case 1:
            return kGenericVariants<S, 1>[dither][keyed][alphaImage];
        case 2:
            return kGenericVariants<S, 2>[dither][keyed][alphaImage];
        case 3:
            return kGenericVariants<S, 3>[dither][keyed][alphaImage];
        default:
            return kGenericVariants<S, 4>[dither][keyed][alphaImage];
    }
}

GenericFn PickGeneric(int srcBytes, int destBytes, int dither, int keyed, int alphaImage) {
    switch (srcBytes) {
        case 1:
            return PickGenericForDest<1>(destBytes, dither, keyed, alphaImage);
        case 2:
            return PickGenericForDest<2>(destBytes, dither, keyed, alphaImage);
        case 3:
            return PickGenericForDest<3>(destBytes, dither, keyed, alphaImage);
        default:
            return PickGenericForDest<4>(destBytes, dither, keyed, alphaImage);
    }
}

bool ValidPixelSize(int bytes) {
    return bytes >= 1 && bytes <= 4;
}

}  // namespace

// ---------------------------------------------------------------- public bodies

int SetConvertBltVectorLevel(int level) {
    return SetWideRowLevel(level);
}

namespace {

// The body of both entries; repeatWiden picks how channels that gain bits are widened.
int ConvertBlt(bool repeatWiden, void* destPixels, int destPitch, const ColorFormat* destFormat,
               const void* srcPixels, int srcPitch, const ColorFormat* srcFormat, const void* alphaPixels,
               int alphaPitch, const ColorFormat* alphaFormat, int destX, int destY, const Rect* srcRect,
               int mirror, int keyToAlpha, uint32_t key, int dither, int alphaOnly, int alphaFromRed,
               int keyTransparency) {
    if (!destPixels || !destFormat || !srcPixels || !srcFormat || !srcRect) return -1;
    int width = srcRect->right - srcRect->left;
    int height = srcRect->bottom - srcRect->top;
    if (width <= 0 || height <= 0) return -1;

    // Private copies: the caller's records are never changed.
    ColorFormat dest = *destFormat;
    ColorFormat src = *srcFormat;
    ColorFormat alphaF{};
    if (alphaFormat) alphaF = *alphaFormat;
    if (!alphaFormat) alphaPixels = nullptr;  // an alpha image without a format cannot be read
    if (!ValidPixelSize(dest.bytesPerPixel) || !ValidPixelSize(src.bytesPerPixel)) return -1;
    if (alphaPixels && !ValidPixelSize(alphaF.bytesPerPixel)) return -1;

    bool destAlpha = dest.alphaWidth != 0;
    bool srcAlpha = src.alphaWidth != 0;
    bool alphaNeeded = destAlpha && (alphaPixels || srcAlpha);
    bool alphaFromImage = destAlpha && alphaPixels && !srcAlpha;
    if (alphaNeeded || !destAlpha || alphaFromRed) keyToAlpha = 0;
    if (alphaNeeded || mirror) keyTransparency = 0;
    if (dither < 0 || dither > 2) dither = 0;

    int sb = src.bytesPerPixel, db = dest.bytesPerPixel, ab = alphaF.bytesPerPixel;
    Rows rows{static_cast<uint8_t*>(destPixels) + ptrdiff_t(destY) * destPitch + ptrdiff_t(destX) * db,
              destPitch,
              static_cast<const uint8_t*>(srcPixels) + ptrdiff_t(srcRect->top) * srcPitch +
                  ptrdiff_t(srcRect->left) * sb,
              srcPitch,
              alphaPixels ? static_cast<const uint8_t*>(alphaPixels) + ptrdiff_t(srcRect->top) * alphaPitch +
                                ptrdiff_t(srcRect->left) * ab
                          : nullptr,
              alphaPitch,
              width,
              height};

    // 8-bit destinations take palette indices unchanged.
    if (dest.bitDepth == 8 && !alphaOnly && !keyTransparency) {
        if (src.bitDepth != 8) return -1;
        return CopyIndexRows(rows, mirror);
    }

    bool sameMasks = dest.bitDepth == src.bitDepth && dest.redMask == src.redMask &&
                     dest.greenMask == src.greenMask && dest.blueMask == src.blueMask;
    if (!keyToAlpha && !alphaFromImage && !alphaOnly && !alphaFromRed && sameMasks &&
        dest.alphaMask == src.alphaMask) {
        if (mirror)
            kMirroredCopy[db](rows);
        else if (keyTransparency)
            kKeyedCopy[db](rows, key & PixelSizeMask(sb));
        else
            CopySameRows(rows, db);
        return 0;
    }

    if (!keyTransparency && keyToAlpha && !alphaOnly && !alphaFromRed && sameMasks) {
        uint32_t rgb = dest.redMask | dest.greenMask | dest.blueMask;
        uint32_t keyPixel = ComposeColorValue_NoLock(&dest, int(key >> 16 & 0xFF), int(key >> 8 & 0xFF),
                                                     int(key & 0xFF), 255);
        uint32_t forced = db == 4 ? ~rgb : 0;
        kKeyToAlphaRows[db](rows, mirror ? -db : db, rgb, keyPixel & rgb, dest.alphaMask, forced);
        return 0;
    }

    if (!keyTransparency && dither == 0 && !alphaOnly && !alphaFromRed && !mirror && !alphaPixels) {
        WideChoice wide = keyToAlpha ? WideChoice{nullptr, 0} : FindWideRow(src, dest);
        if (wide.row) {
            // Rows that follow each other without a gap run as one.
            bool packed =
                srcPitch == width * sb && destPitch == width * db && int64_t(width) * height <= INT32_MAX;
            int rowsLeft = packed ? 1 : height, perRow = packed ? width * height : width;
            for (int y = 0; y < rowsLeft; y++)
                wide.row(rows.dest + ptrdiff_t(y) * destPitch, rows.src + ptrdiff_t(y) * srcPitch, perRow,
                         wide.orBits);
            return 0;
        }
        const FastPair* f = FindFastPair(src, dest, keyToAlpha);
        if (f && !(repeatWiden && f->widens)) {
            FastContext ctx;
            FillPaletteValues(ctx.palette, src);
            ctx.key = key & 0x00FFFFFF;
            ctx.key555 = To555(key & 0xFF, key >> 8 & 0xFF, key >> 16 & 0xFF);
            for (int y = 0; y < height; y++)
                f->row(rows.dest + ptrdiff_t(y) * destPitch, rows.src + ptrdiff_t(y) * srcPitch, width, ctx);
            return 0;
        }
    }

    // Generic conversion. Channels are scaled whenever any width changes on the way.
    int alphaSrcWidth = alphaFromImage ? alphaF.redWidth : src.alphaWidth;
    bool alphaTaken = alphaFromImage || (destAlpha && srcAlpha);
    bool scale = src.redWidth != dest.redWidth || src.greenWidth != dest.greenWidth ||
                 src.blueWidth != dest.blueWidth || (alphaTaken && alphaSrcWidth != dest.alphaWidth);
    auto diff = [&](int s, int d) { return scale ? s - d : 0; };

    static_assert(sizeof(GenericPlan) < 8192, "the plan lives on the stack");
    GenericPlan g{};
    ChannelTables tables;
    tables.repeatWiden = repeatWiden;
    int ditherUsed = scale ? dither : 0;
    if (alphaOnly) {
        BuildConstantChannel(g.ch[0], tables, 0, 0);
        BuildConstantChannel(g.ch[1], tables, 1, 0);
        BuildConstantChannel(g.ch[2], tables, 2, 0);
    } else {
        BuildChannel(g.ch[0], tables, 0, src.redWidth, src.redShift, diff(src.redWidth, dest.redWidth),
                     dest.redMask, dest.redShift, ditherUsed);
        BuildChannel(g.ch[1], tables, 1, src.greenWidth, src.greenShift,
                     diff(src.greenWidth, dest.greenWidth), dest.greenMask, dest.greenShift, ditherUsed);
        BuildChannel(g.ch[2], tables, 2, src.blueWidth, src.blueShift, diff(src.blueWidth, dest.blueWidth),
                     dest.blueMask, dest.blueShift, ditherUsed);
    }
    if (!destAlpha) {
        BuildConstantChannel(g.ch[3], tables, 3, 0);
    } else if (alphaFromRed) {
        // The alpha takes the converted red, placed at the alpha bits.
        int redDiff = diff(src.redWidth, dest.redWidth);
        BuildChannel(g.ch[3], tables, 3, src.redWidth, src.redShift, redDiff, dest.alphaMask, dest.alphaShift,
                     0);
    } else if (alphaFromImage) {
        BuildChannel(g.ch[3], tables, 3, alphaF.redWidth, alphaF.redShift,
                     diff(alphaF.redWidth, dest.alphaWidth), dest.alphaMask, dest.alphaShift, ditherUsed);
    } else if (!srcAlpha) {
        BuildConstantChannel(g.ch[3], tables, 3, dest.alphaMask);
    } else {
        BuildChannel(g.ch[3], tables, 3, src.alphaWidth, src.alphaShift,
                     diff(src.alphaWidth, dest.alphaWidth), dest.alphaMask, dest.alphaShift, ditherUsed);
    }
    // Alpha taken from the red has no use for the alpha image's pixels.
    bool readAlphaImage = alphaFromImage && !alphaFromRed;
    if (!readAlphaImage) rows.alpha = nullptr;
    FillPaletteValues(g.srcPalette, src);
    FillPaletteValues(g.alphaPalette, alphaF);
    g.alphaBytes = readAlphaImage ? ab : 1;
    g.storeBits = (db == 2 || db == 4) ? dest.NoneMask : 0;
    if (keyToAlpha) {
        uint32_t rgb = dest.redMask | dest.greenMask | dest.blueMask;
        g.keyRgbMask = rgb;
        g.keyRgb = ComposeColorValue_NoLock(&dest, int(key >> 16 & 0xFF), int(key >> 8 & 0xFF),
                                            int(key & 0xFF), 255) &
                   rgb;
        g.keyAlpha = dest.alphaMask;
    } else {
        g.keyRgbMask = 0;
        g.keyRgb = 1;  // never matches: the masked colour is always 0
        g.keyAlpha = 0;
    }
    // With key to alpha on, the key is a colour and stays whole: no source pixel of fewer
    // bits can equal it.
    g.key = keyToAlpha ? key : key & PixelSizeMask(sb);
    g.destStep = mirror ? -db : db;
    PickGeneric(sb, db, ditherUsed, keyTransparency ? 1 : 0, readAlphaImage ? 1 : 0)(rows, g);
    return 0;
}

}  // namespace

int ConvertBltImage_NoLock(void* destPixels, int destPitch, const ColorFormat* destFormat,
                           const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                           const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat, int destX,
                           int destY, const Rect* srcRect, int mirror, int keyToAlpha, uint32_t key,
                           int dither, int alphaOnly, int alphaFromRed, int keyTransparency) {
    return ConvertBlt(false, destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, alphaPixels,
                      alphaPitch, alphaFormat, destX, destY, srcRect, mirror, keyToAlpha, key, dither,
                      alphaOnly, alphaFromRed, keyTransparency);
}

int ConvertBltImageFullRange_NoLock(void* destPixels, int destPitch, const ColorFormat* destFormat,
                                    const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                                    int destX, int destY, const Rect* srcRect, int mirror) {
    return ConvertBlt(true, destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat, nullptr, 0,
                      nullptr, destX, destY, srcRect, mirror, 0, 0, 0, 0, 0, 0);
}

int SetImageRectAlphaBits(Rect* rect, void* pixels, int pitch, const ColorFormat* format, int value) {
    if (format->NoneMask == 0) return 0;
    if (rect->right < rect->left) std::swap(rect->left, rect->right);
    if (rect->bottom < rect->top) std::swap(rect->top, rect->bottom);
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w == 0 || h == 0) return 0;
    uint8_t* base = static_cast<uint8_t*>(pixels);
    int bytes = format->bytesPerPixel;
    uint32_t bits = (uint32_t(value) << format->NoneMaskShift) & format->NoneMask;
    if (bytes == 4 && format->NoneMask == 0xFF000000) {
        // The X byte alone: one byte store per pixel.
        for (int y = rect->top; y < rect->bottom; y++) {
            uint8_t* p = base + ptrdiff_t(y) * pitch + ptrdiff_t(rect->left) * 4 + 3;
            for (int x = 0; x < w; x++, p += 4) *p |= uint8_t(value);
        }
    } else if (bytes == 2 || bytes == 4) {
        for (int y = rect->top; y < rect->bottom; y++) {
            uint8_t* p = base + ptrdiff_t(y) * pitch + ptrdiff_t(rect->left) * bytes;
            for (int x = 0; x < w; x++, p += bytes)
                StorePixelBytes(p, bytes, LoadPixelBytes(p, bytes) | bits);
        }
    }
    return 0;
}

int ExtendRectEdgePixels(void* pixels, int pitch, const Rect* rect, int bytesPerPixel, int left, int right,
                         int top, int bottom) {
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0 || (bytesPerPixel != 2 && bytesPerPixel != 4)) return 0;
    uint8_t* base = static_cast<uint8_t*>(pixels);
    auto at = [&](int x, int y) { return base + ptrdiff_t(y) * pitch + ptrdiff_t(x) * bytesPerPixel; };
    if (left)
        for (int y = rect->top; y < rect->bottom; y++)
            std::memcpy(at(rect->left - 1, y), at(rect->left, y), size_t(bytesPerPixel));
    if (right)
        for (int y = rect->top; y < rect->bottom; y++)
            std::memcpy(at(rect->right, y), at(rect->right - 1, y), size_t(bytesPerPixel));
    if (top) std::memcpy(at(rect->left, rect->top - 1), at(rect->left, rect->top), size_t(w) * bytesPerPixel);
    if (bottom)
        std::memcpy(at(rect->left, rect->bottom), at(rect->left, rect->bottom - 1),
                    size_t(w) * bytesPerPixel);
    return 0;
}

// ---------------------------------------------------------------- entry (no lock)

int ConvertBltImage(void* destPixels, int destPitch, const ColorFormat* destFormat, const void* srcPixels,
                    int srcPitch, const ColorFormat* srcFormat, const void* alphaPixels, int alphaPitch,
                    const ColorFormat* alphaFormat, int destX, int destY, const Rect* srcRect, int mirror,
                    int keyToAlpha, uint32_t key, int dither, int alphaOnly, int alphaFromRed,
                    int keyTransparency) {
    return ConvertBltImage_NoLock(destPixels, destPitch, destFormat, srcPixels, srcPitch, srcFormat,
                                  alphaPixels, alphaPitch, alphaFormat, destX, destY, srcRect, mirror,
                                  keyToAlpha, key, dither, alphaOnly, alphaFromRed, keyTransparency);
}
