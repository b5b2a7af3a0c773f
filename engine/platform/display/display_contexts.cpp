// Platform layer, display module: device contexts over surfaces and the copies between them,
// clippers, palettes, and the copy of pixels of any format into a window's client area.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/display/display.h"
#include "platform/display/display_internal.h"
#include "platform/system/system.h"

namespace plat::dd {

namespace {

// The converted pixels of the last show; never destroyed: the message pump may present late.
std::vector<uint32_t>& g_showScratch = *new std::vector<uint32_t>;

// Bytes must be 1 to 4, the size of v; a narrower pixel leaves the upper bytes zero.
uint32_t LoadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    memcpy(&v, p, size_t(bytes));  // little-endian hosts only, as SDL's pixel formats
    return v;
}

// A channel of a pixel widened to 8 bits by repeating its top bits.
struct ChannelReader {
    int shift = 0, width = 0;
    // Finds the lowest run of ones in the mask: 0x07E0 gives shift 5 and width 6. An empty mask
    // returns early, since the first loop would never meet a set bit; its width of 0 then makes
    // Read give 0.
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
        // Wide channels keep their top 8 bits, so a 10-bit one drops its lowest two.
        if (width >= 8) return c >> (width - 8);
        uint32_t out = 0;
        // Copies of the channel are laid side by side until they cover 8 bits, then the surplus
        // low bits are shifted off. A 5-bit 16 becomes 1000010000 in binary, 10 bits from two
        // copies, and loses two to give 132; full 31 gives 255, so white stays white.
        for (int got = 0; got < 8; got += width) out = (out << width) | c;
        return (out >> ((8 + width - 1) / width * width - 8)) & 0xFF;
    }
};

bool IsXrgb32(const PixelFormat& f) {
    return f.bits == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
}

bool IsRgb565(const PixelFormat& f) {
    return f.bits == 16 && f.redMask == 0xF800 && f.greenMask == 0x07E0 && f.blueMask == 0x001F;
}

// A 16-bit row of the common format widened as ChannelReader widens each channel, without the
// general loop's choices per pixel.
void Rgb565Row(uint32_t* out, const uint8_t* in, int count) {
    // Shared by both loops: the plain one picks up where the vector one stops, at the last count %
    // 8 pixels, or does the whole row without SSE2.
    int i = 0;
#ifdef __SSE2__
    // Eight pixels at a time: each channel widened in 16-bit lanes, then paired into 32 bits.
    const __m128i six = _mm_set1_epi16(0x3F), five = _mm_set1_epi16(0x1F);
    for (; i + 8 <= count; i += 8) {
        // The unaligned load and stores let rows begin at any address.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i r = _mm_srli_epi16(v, 11);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(v, 5), six);
        const __m128i b = _mm_and_si128(v, five);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 2), _mm_srli_epi16(g, 4));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        // Green sits above blue in each 16-bit lane. Interleaving with r8 then puts red in the
        // upper half of each 32-bit pixel, its top byte zero: 0x00RRGGBB. The low unpack yields
        // pixels 0 to 3, the high one 4 to 7.
        const __m128i gb = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(gb, r8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(gb, r8));
    }
#endif
    for (; i < count; ++i) {
        uint16_t v;
        memcpy(&v, in + 2 * i, 2);
        const uint32_t r = v >> 11, g = v >> 5 & 0x3F, b = v & 0x1F;
        out[i] = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
}

}  // namespace

// ---------------------------------------------------------------- device contexts

int GetDC(Surface* surface, DeviceContext*& out) {
    out = nullptr;
    if (!surface) return kErrInvalidParams;
    if (surface->lost) return kErrSurfaceLost;
    // A surface has at most one device context, and none can be taken while it is locked.
    if (surface->locks || surface->dc) return kErrSurfaceBusy;
    SyncPrimary(surface);
    // The whole surface is declared as written because nothing tells here where the caller will
    // draw. This comes before the context is handed out, as drawing can begin right after.
    BeforeWrite(surface, WholeSurface(surface));
    surface->dc = new DeviceContext{surface};
    out = surface->dc;
    return kOk;
}

int ReleaseDC(Surface* surface, DeviceContext* dc) {
    // Only the context now held by the surface is accepted, so releasing twice fails on the second
    // call: dc is null by then.
    if (!surface || !dc || surface->dc != dc) return kErrInvalidParams;
    delete dc;
    surface->dc = nullptr;
    // BitBlt shows nothing itself and no drawn area is recorded, so the whole surface is passed on
    // here.
    ShowPrimary(surface, WholeSurface(surface));
    return kOk;
}

bool BitBlt(DeviceContext* dst, int x, int y, int width, int height, DeviceContext* src, int srcX, int srcY) {
    if (!dst || !src || width < 0 || height < 0) return false;
    Surface* d = dst->surface;
    Surface* s = src->surface;
    if (!SameFormat(d->format, s->format)) return false;
    // Clipped against both surfaces, as a copy between device contexts is; summed in 64 bits, so
    // places near the int range's ends clip instead of wrapping.
    const int64_t x64 = x, y64 = y;
    // x - srcX is the destination column where source column 0 lands. With x = 10 and srcX = -5
    // that is 15, so the copy starts at 15 and reads from source column 0.
    const int64_t left64 = std::max({int64_t(0), x64, x64 - srcX}),
                  top64 = std::max({int64_t(0), y64, y64 - srcY});
    // The third term is the destination column where the source runs out: a source 100 wide, read
    // from 80 and placed at 10, ends at 30.
    const int64_t right64 = std::min({x64 + width, int64_t(d->width), int64_t(s->width) - srcX + x64});
    const int64_t bottom64 = std::min({y64 + height, int64_t(d->height), int64_t(s->height) - srcY + y64});
    // Nothing left after clipping counts as success; false is kept for bad arguments and differing
    // formats.
    if (left64 >= right64 || top64 >= bottom64) return true;
    // Within both surfaces now, so every value below fits an int.
    const int left = int(left64), top = int(top64), right = int(right64), bottom = int(bottom64);
    Rect sr{int(left64 - x64 + srcX), int(top64 - y64 + srcY), int(right64 - x64 + srcX),
            int(bottom64 - y64 + srcY)};
    // The last argument tells the view that source and destination are one surface, where writing
    // a row may overwrite source pixels not yet read.
    SourceView view(s, sr, s == d);
    size_t bytes = size_t(right - left) * size_t(BytesPerPixel(d->format));
    // The view's rows count from the clipped top, not from srcY. Bytes are copied unconverted,
    // which is why the formats had to match.
    for (int row = top; row < bottom; ++row) memcpy(PixelAt(d, left, row), view.Row(row - top), bytes);
    return true;
}

// ---------------------------------------------------------------- clippers and palettes

int CreateClipper(Object* object, Clipper*& out) {
    // The caller owns the clipper and frees it with ReleaseClipper.
    out = object ? new Clipper : nullptr;
    return out ? kOk : kErrInvalidParams;
}

int SetClipperWindow(Clipper* clipper, Window* window) {
    if (!clipper) return kErrInvalidParams;
    // Only the pointer is kept; null is accepted and leaves the clipper with no window.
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
    // Copies the full table, so a caller passing entries must supply all of them.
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

namespace {

// The pixels in 0x00RRGGBB for the window, shown at once or soon.
bool ShowPixels(Window* window, const Rect& dst, const void* pixels, int width, int height, int pitch,
                const PixelFormat& format, const uint8_t (*palette)[4], bool soon) {
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    if (!window || !pixels || width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return false;
    auto show = [&](const uint32_t* rows, int rowPitch) {
        return soon ? ShowClientPixelsSoon(window, dst.left, dst.top, rows, dw, dh, rowPitch, MicroClock(),
                                           DisplayPeriodMicros())
                    : ShowClientPixels(window, dst.left, dst.top, rows, dw, dh, rowPitch);
    };
    const uint8_t* base = static_cast<const uint8_t*>(pixels);
    const bool unscaled = dw == width && dh == height;
    // The caller's pixels go straight through without a copy. The pitch must divide by 4 because
    // the show functions here take it in pixels, not bytes; otherwise the general loop below
    // handles the rows.
    if (IsXrgb32(format) && unscaled && pitch % 4 == 0)
        return show(reinterpret_cast<const uint32_t*>(base), pitch / 4);
    std::vector<uint32_t>& out = g_showScratch;
    // One buffer serves every converted show, so its contents last only until the next conversion.
    out.resize(size_t(dw) * size_t(dh));
    if (IsRgb565(format) && unscaled) {
        for (int y = 0; y < dh; ++y)
            Rgb565Row(out.data() + size_t(y) * size_t(dw), base + size_t(y) * size_t(pitch), dw);
        return show(out.data(), dw);
    }
    int bpp = BytesPerPixel(format);
    ChannelReader red(format.redMask), green(format.greenMask), blue(format.blueMask);
    std::vector<int> columns(static_cast<size_t>(dw));
    // Nearest-pixel scaling, with byte offsets worked out once for all rows. From 320 to 640 wide
    // at 2 bytes a pixel, x = 5 reads source column 2, offset 4. As x stays below dw, the column
    // stays below width.
    for (int x = 0; x < dw; ++x) columns[size_t(x)] = int(int64_t(x) * width / dw) * bpp;
    uint32_t* o = out.data();
    for (int y = 0; y < dh; ++y) {
        const uint8_t* row = base + size_t(int64_t(y) * height / dh) * size_t(pitch);
        for (int c : columns) {
            uint32_t v = LoadPixel(row + c, bpp);
            if (format.bits == 8) {
                // The first three bytes of an entry are red, green and blue; the fourth is
                // ignored. Without a palette the index becomes a grey: 0x80 gives 0x808080.
                const uint8_t* e = palette ? palette[v & 0xFF] : nullptr;
                *o++ = e ? (uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]) : (v * 0x010101u);
            } else {
                *o++ = red.Read(v) << 16 | green.Read(v) << 8 | blue.Read(v);
            }
        }
    }
    // Converted rows are packed, so their pitch is the destination width.
    return show(out.data(), dw);
}

}  // namespace

// Scales the pixels to fill dst; the palette matters only for 8-bit formats and may be null. False
// comes back for a null window or pixels, or an empty size.
bool ShowPixelsInWindow(Window* window, const Rect& dst, const void* pixels, int width, int height, int pitch,
                        const PixelFormat& format, const uint8_t (*palette)[4]) {
    return ShowPixels(window, dst, pixels, width, height, pitch, format, palette, false);
}

// Same conversion, but the pixels are handed on with the current time and the display period.
bool ShowPixelsInWindowSoon(Window* window, const Rect& dst, const void* pixels, int width, int height,
                            int pitch, const PixelFormat& format, const uint8_t (*palette)[4]) {
    return ShowPixels(window, dst, pixels, width, height, pitch, format, palette, true);
}

}  // namespace plat::dd
