// Pixel formats: building ColorFormat records from display formats, masks and presets, and
// composing, splitting and converting single pixel values. Everything here works only on the
// records the caller passes, so the entries take no lock.
#include "image/color_format.h"

#include <cstring>

#include "base/entry.h"

// ---------------------------------------------------------------- internal helpers

void MaskGeometry(uint32_t mask, uint8_t* width, uint8_t* shift) {
    // __builtin_ctz is undefined for zero, so an empty mask has to leave here. Width 0 is how the
    // rest of the file recognises an absent channel.
    if (mask == 0) {
        *width = 0;
        *shift = 0;
        return;
    }
    int s = __builtin_ctz(mask);
    // The shift brings the lowest set bit to bit 0, so the trailing zeros of ~run give the
    // channel's width. Mask 0x07E0 has s = 5 and run = 0x3F, hence width 6. A full 32-bit mask
    // makes ~run zero, which must not reach __builtin_ctz and is handled apart.
    uint32_t run = mask >> s;
    // Only the lowest run of ones counts: the first clear bit above it ends the channel.
    int w = (~run == 0) ? 32 - s : __builtin_ctz(~run);
    *width = uint8_t(w);
    *shift = uint8_t(s);
}

uint32_t DepthMask(int bitDepth) {
    // Shifting a 32-bit one by 32 or more is undefined, so those depths get the full mask
    // directly. Depth 16 gives 0xFFFF and depth 0 gives 0.
    return bitDepth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bitDepth) - 1;
}

// The bits inside the pixel that no channel claims. At depth 16 with masks 0x7C00, 0x03E0 and
// 0x001F this leaves 0x8000.
static uint32_t NoneMaskFor(int bitDepth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return DepthMask(bitDepth) & ~(r | g | b | a);
}

// The largest value a channel can hold, which is also the mask of its low bits. Width 0 gives 0,
// so a caller that divides by the result must turn that width away first.
static uint32_t ChannelMax(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << width) - 1;
}

// An 8-bit component placed into a channel of any width: narrower channels keep its top bits,
// wider ones repeat its bits downward so that 255 fills the channel.
static uint32_t ComponentToChannel(int c, int width) {
    // Components wrap and are not clamped: 256 counts as 0 and -1 as 255.
    uint32_t v = uint32_t(c) & 0xFF;
    if (width == 0) return 0;
    if (width <= 8) return v >> (8 - width);
    uint64_t out = 0;
    // Each pass lays a copy of the byte eight bits lower, and the first position at or below zero
    // is the last. For width 10 and 255, position 2 gives 0x3FC and position -6 adds 3, which
    // makes 0x3FF.
    for (int pos = width - 8;; pos -= 8) {
        out |= pos >= 0 ? uint64_t(v) << pos : uint64_t(v) >> -pos;
        if (pos <= 0) break;
    }
    return uint32_t(out) & ChannelMax(width);
}

static uint32_t ChannelToComponent(uint32_t value, uint32_t mask, int shift, int width) {
    if (width == 0) return 0;
    uint64_t c = (value & mask) >> shift;
    // Scaling by the channel's maximum makes a full channel read as 255, with fractions dropped. A
    // 5-bit 16 gives 16 * 255 / 31 = 131, so a component of 128 stored in five bits comes back as
    // 131. The product needs 64 bits for wide channels.
    return uint32_t(c * 255 / ChannelMax(width));
}

// A channel value moved between widths: widened with zero low bits, narrowed by dropping them.
static uint32_t RewidenChannel(uint32_t c, int from, int to) {
    // Full intensity is not kept when widening: a 5-bit 31 becomes 248 in eight bits, whereas
    // ComponentToChannel fills the wider channel.
    if (to > from) return uint32_t(uint64_t(c) << (to - from));
    if (to < from) return uint32_t(uint64_t(c) >> (from - to));
    return c;
}

// Masks, widths and shifts are written together because composing relies on width and shift while
// comparing looks at the masks. Depth and NoneMask are left to the caller.
static void SetChannels(ColorFormat* f, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    f->redMask = r;
    f->greenMask = g;
    f->blueMask = b;
    f->alphaMask = a;
    MaskGeometry(r, &f->redWidth, &f->redShift);
    MaskGeometry(g, &f->greenWidth, &f->greenShift);
    MaskGeometry(b, &f->blueWidth, &f->blueShift);
    MaskGeometry(a, &f->alphaWidth, &f->alphaShift);
}

// The presets write only the fields they name; the palette and the NoneMask geometry keep
// whatever the record held, except where a preset says otherwise.
static void SetPresetRgb888(ColorFormat* f, int bitDepth) {
    f->bitDepth = uint16_t(bitDepth);
    f->bytesPerPixel = uint16_t(bitDepth / 8);
    f->redWidth = f->greenWidth = f->blueWidth = 8;
    f->redShift = 16;
    f->greenShift = 8;
    f->blueShift = 0;
    f->redMask = 0x00FF0000;
    f->greenMask = 0x0000FF00;
    f->blueMask = 0x000000FF;
    // Alpha left from an earlier use of the record is wiped here, so a preset with alpha must set
    // its own after this call.
    f->alphaWidth = 0;
    f->alphaShift = 0;
    f->alphaMask = 0;
}

// ---------------------------------------------------------------- public bodies

int MakeColorFormatFromMasks_NoLock(ColorFormat* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                                    uint32_t blueMask, uint32_t alphaMask) {
    // Only a null record and a negative depth are refused; the masks are not checked against the
    // depth or against each other.
    if (!format || bitDepth < 0) return -1;
    format->bitDepth = uint16_t(bitDepth);
    format->bytesPerPixel = uint16_t(bitDepth / 8);
    SetChannels(format, redMask, greenMask, blueMask, alphaMask);
    format->NoneMask = NoneMaskFor(bitDepth, redMask, greenMask, blueMask, alphaMask);
    MaskGeometry(format->NoneMask, &format->NoneMaskWidth, &format->NoneMaskShift);
    return 0;
}

// Reads pf unchecked, so it must not be null. Taking the low byte of the bit count keeps the depth
// between 0 and 255.
int MakeColorFormatFromDDPF_NoLock(const DDPixelFormat* pf, ColorFormat* format) {
    // The flags are not examined: an alpha mask counts whatever they say.
    int bitDepth = int(pf->rgbBitCount & 0xFF);
    return MakeColorFormatFromMasks_NoLock(format, bitDepth, pf->redMask, pf->greenMask, pf->blueMask,
                                           pf->alphaMask);
}

ColorFormat* RecomputeNoneMask_NoLock(ColorFormat* format) {
    // The widths must already be set. When they add up to the depth, as 5 + 6 + 5 does for 16, no
    // bit is taken to be spare. Only NoneMask is renewed here; its width and shift keep their old
    // values.
    int sum = format->redWidth + format->greenWidth + format->blueWidth + format->alphaWidth;
    format->NoneMask = sum == format->bitDepth
                           ? 0
                           : NoneMaskFor(format->bitDepth, format->redMask, format->greenMask,
                                         format->blueMask, format->alphaMask);
    return format;
}

int MakeDDPFFromMasks_NoLock(DDPixelFormat* pf, int bitCount, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask, uint32_t alphaMask) {
    // Clearing first gives zero to the fields that are not assigned below.
    std::memset(pf, 0, sizeof *pf);
    pf->size = sizeof *pf;
    pf->flags = kDDPFRgb;  // the alpha-pixels flag is never set here
    pf->rgbBitCount = uint32_t(bitCount);
    pf->redMask = redMask;
    pf->greenMask = greenMask;
    pf->blueMask = blueMask;
    pf->alphaMask = alphaMask;
    return 0;
}

// Widths and shifts are not compared, nor are NoneMask and the palette, so the palette and grey
// presets count as equal.
int CompareDDPFWithColorFormat_NoLock(const ColorFormat* a, const ColorFormat* b) {
    return a->bitDepth == b->bitDepth && a->redMask == b->redMask && a->greenMask == b->greenMask &&
                   a->blueMask == b->blueMask && a->alphaMask == b->alphaMask
               ? 1
               : 0;
}

int MakeColorFormatPal8_NoLock(ColorFormat* format) {
    // The masks describe a 24-bit colour and not the 8-bit index, so composing with this format
    // yields 0xFFRRGGBB. The palette stays as it was and is the caller's to fill.
    SetPresetRgb888(format, 8);
    format->NoneMask = 0xFF000000;
    return 0;
}

int MakeColorFormatXRGB8_NoLock(ColorFormat* format) {
    SetPresetRgb888(format, 32);
    format->NoneMask = 0xFF000000;
    // The shift and width match the mask above, since the preset helper does not touch them.
    format->NoneMaskShift = 24;
    format->NoneMaskWidth = 8;
    return 0;
}

int MakeColorFormatARGB8_NoLock(ColorFormat* format) {
    SetPresetRgb888(format, 32);
    format->alphaWidth = 8;
    format->alphaShift = 24;
    format->alphaMask = 0xFF000000;
    // Four 8-bit channels fill all 32 bits, so composing forces no bit on.
    format->NoneMask = 0;
    return 0;
}

int MakeColorFormatRGB24_NoLock(ColorFormat* format) {
    SetPresetRgb888(format, 24);
    format->NoneMask = 0;
    return 0;
}

int MakeColorFormatGrey8_NoLock(ColorFormat* format) {
    MakeColorFormatPal8_NoLock(format);
    // Each index maps to the grey of the same value, so a pixel byte can be read directly as
    // brightness.
    for (int i = 0; i < 256; i++) format->palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return 0;
}

uint32_t ComposeColorValue_NoLock(const ColorFormat* format, int r, int g, int b, int a) {
    // Bits without a channel are set in every composed value: red 255 alone in a 5-5-5 format with
    // NoneMask 0x8000 gives 0x7C00 | 0x8000 = 0xFC00. An absent channel adds nothing.
    uint32_t v = ComponentToChannel(r, format->redWidth) << format->redShift |
                 ComponentToChannel(g, format->greenWidth) << format->greenShift |
                 ComponentToChannel(b, format->blueWidth) << format->blueShift | format->NoneMask;
    if (format->alphaWidth != 0) v |= ComponentToChannel(a, format->alphaWidth) << format->alphaShift;
    return v;
}

uint32_t ConvertColorValue_NoLock(const ColorFormat* dest, const ColorFormat* src, uint32_t value) {
    // Moves the bits of one channel straight to its new place without passing through eight bits.
    // Red 0xF800 of a 5-6-5 value becomes 31, then 248, and lands in an 8-8-8 format as
    // 0x00F80000.
    auto channel = [&](uint32_t smask, int sshift, int swidth, int dwidth, int dshift) -> uint32_t {
        if (swidth == 0 || dwidth == 0) return 0;
        return RewidenChannel((value & smask) >> sshift, swidth, dwidth) << dshift;
    };
    uint32_t r = channel(src->redMask, src->redShift, src->redWidth, dest->redWidth, dest->redShift);
    uint32_t g =
        channel(src->greenMask, src->greenShift, src->greenWidth, dest->greenWidth, dest->greenShift);
    uint32_t b = channel(src->blueMask, src->blueShift, src->blueWidth, dest->blueWidth, dest->blueShift);
    // A source without alpha counts as opaque, so the destination's alpha bits are all set.
    // Treating it like the other absent channels would make it fully transparent.
    uint32_t a = src->alphaWidth == 0 ? dest->alphaMask
                                      : channel(src->alphaMask, src->alphaShift, src->alphaWidth,
                                                dest->alphaWidth, dest->alphaShift);
    return ((a | r | g | b) & (dest->redMask | dest->greenMask | dest->blueMask | dest->alphaMask)) |
           dest->NoneMask;
}

int SplitColorValue_NoLock(const ColorFormat* format, uint32_t value, int* r, int* g, int* b, int* a) {
    // Null outputs are skipped, so a caller can ask for some components only. An absent channel
    // reads as 0, which means alpha is 0, not 255, for a format without alpha.
    if (r) *r = int(ChannelToComponent(value, format->redMask, format->redShift, format->redWidth));
    if (g) *g = int(ChannelToComponent(value, format->greenMask, format->greenShift, format->greenWidth));
    if (b) *b = int(ChannelToComponent(value, format->blueMask, format->blueShift, format->blueWidth));
    if (a) *a = int(ChannelToComponent(value, format->alphaMask, format->alphaShift, format->alphaWidth));
    return 0;
}

// The nearest display-palette entry wins; among equally near entries the lowest index.
uint32_t MakeScreenColorValueFrom(const ScreenColorSource& screen, int r, int g, int b) {
    if (screen.displayBits == 8) {
        int best = 0;
        // Larger than any distance between byte components, which is at most 3 * 255 * 255 =
        // 195075, so the first entry always replaces it.
        int bestDistance = 0xFFFFFF;
        for (int i = 0; i < 256; i++) {
            int dr = screen.paletteEntries[i][0] - r;
            int dg = screen.paletteEntries[i][1] - g;
            int db = screen.paletteEntries[i][2] - b;
            int d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the earlier entry on a tie.
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return uint32_t(best);
    }
    const ColorFormat* f = screen.screenFormat;
    // Software rendering picks its format by the requested depth, and every depth other than 16
    // takes the 32-bit one.
    if (screen.softwareRender) f = screen.requestedBits == 16 ? screen.stdFormat16 : screen.stdFormat32;
    // Composed without alpha: the alpha bits stay clear, the no-channel bits are set.
    return ComposeColorValue_NoLock(f, r, g, b, 0);
}

int SplitScreenColorValueFrom(const ScreenColorSource& screen, uint32_t value, int* r, int* g, int* b) {
    if (screen.displayBits == 8) {
        // On an 8-bit display the value is a palette index. One past the table is refused before
        // any output is written.
        if (value > 255) return -1;
        *r = screen.paletteEntries[value][0];
        *g = screen.paletteEntries[value][1];
        *b = screen.paletteEntries[value][2];
        return 0;
    }
    const ColorFormat* f = screen.screenFormat;
    if (screen.softwareRender && screen.displayBits != screen.requestedBits)
        f = screen.requestedBits == 16 ? screen.stdFormat16 : screen.stdFormat32;
    return SplitColorValue_NoLock(f, value, r, g, b, nullptr);
}

// ---------------------------------------------------------------- entries (no lock)

// What a colour value entry answers without a format: the value -1 stands for.
constexpr uint32_t kNoColorValue = 0xFFFFFFFFu;

int MakeColorFormatFromDDPF(const DDPixelFormat* pf, ColorFormat* format) {
    if (!pf || !format) return -1;
    return MakeColorFormatFromDDPF_NoLock(pf, format);
}
int MakeColorFormatFromMasks(ColorFormat* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask, uint32_t alphaMask) {
    // The null check is made in the body, which refuses a null format itself.
    return MakeColorFormatFromMasks_NoLock(format, bitDepth, redMask, greenMask, blueMask, alphaMask);
}
ColorFormat* RecomputeNoneMask(ColorFormat* format) {
    if (!format) return nullptr;
    return RecomputeNoneMask_NoLock(format);
}
int MakeDDPFFromMasks(DDPixelFormat* pf, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask, uint32_t alphaMask) {
    if (!pf) return -1;
    return MakeDDPFFromMasks_NoLock(pf, bitCount, redMask, greenMask, blueMask, alphaMask);
}
int CompareDDPFWithColorFormat(const ColorFormat* a, const ColorFormat* b) {
    // A null argument gives -1, which is also non-zero, so callers must test for 1 to learn that
    // the formats match.
    if (!a || !b) return -1;
    return CompareDDPFWithColorFormat_NoLock(a, b);
}
int MakeColorFormatPal8(ColorFormat* format) {
    if (!format) return -1;
    return MakeColorFormatPal8_NoLock(format);
}
int MakeColorFormatXRGB8(ColorFormat* format) {
    if (!format) return -1;
    return MakeColorFormatXRGB8_NoLock(format);
}
int MakeColorFormatARGB8(ColorFormat* format) {
    if (!format) return -1;
    return MakeColorFormatARGB8_NoLock(format);
}
int MakeColorFormatRGB24(ColorFormat* format) {
    if (!format) return -1;
    return MakeColorFormatRGB24_NoLock(format);
}
int MakeColorFormatGrey8(ColorFormat* format) {
    if (!format) return -1;
    return MakeColorFormatGrey8_NoLock(format);
}
uint32_t ComposeColorValue(const ColorFormat* format, int r, int g, int b, int a) {
    // The answer for a null format equals what opaque white composes to in the 32-bit presets, so
    // the result alone cannot tell the two apart.
    if (!format) return kNoColorValue;
    return ComposeColorValue_NoLock(format, r, g, b, a);
}
uint32_t ConvertColorValue(const ColorFormat* dest, const ColorFormat* src, uint32_t value) {
    if (!dest || !src) return kNoColorValue;
    return ConvertColorValue_NoLock(dest, src, value);
}
int SplitColorValue(const ColorFormat* format, uint32_t value, int* r, int* g, int* b, int* a) {
    // Without a format the outputs keep their former contents.
    if (!format) return -1;
    return SplitColorValue_NoLock(format, value, r, g, b, a);
}
