// Strings into a GraphImage: each glyph of the memory cache clipped to the image and turned
// into pixels by the image's depth and the font's type; antialiased glyphs blend over what is
// there (16-bit images only in the 5-6-5 and 5-5-5 layouts).
#include "font/string_into_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "font/font_defaults.h"
#include "font/font_record.h"
#include "font/glyph_cache.h"
#include "font/string_render.h"
#include "graphics/draw_settings.h"
#include "image/color_format.h"
#include "screen/screen_masks.h"

namespace {

// The character list of the string being written, sized to each string.
std::vector<GlyphCodeEntry> g_characters;

struct Rgb {
    int c[3];
};

Rgb Split(const ColorFormat& format, uint32_t value) {
    Rgb out{};
    SplitColorValue_NoLock(&format, value, &out.c[0], &out.c[1], &out.c[2], nullptr);
    return out;
}

// Rounds toward minus infinity, as the blend's divisions do.
int FloorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// What one glyph pixel does: nothing, set a value, or blend a colour over with a weight.
struct Target {
    const ColorFormat* format;
    uint32_t colour, edgeColour;
    Rgb main, edge;
    int type;
};

uint32_t Load(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void Store(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// An antialiased glyph pixel over the old one: m and e the main and edge coverages 0-255.
uint32_t Blend(const Target& t, uint32_t old, int m, int e) {
    const uint32_t rgbMask = t.format->redMask | t.format->greenMask | t.format->blueMask;
    // What is kept of the pixel besides red, green and blue: nothing at 32 bits.
    const uint32_t kept = t.format->bitDepth == 32 ? 0 : old & ~rgbMask;
    const auto compose = [&](const Rgb& c) {
        return (ComposeColorValue_NoLock(t.format, c.c[0], c.c[1], c.c[2], 0) & rgbMask) | kept;
    };
    if (m == 255) return compose(t.main);
    const bool edged = t.type & kFontTypeEdge;
    if (edged && m == 0 && e == 255) return compose(t.edge);
    Rgb glyph = t.main;
    int a = m;
    if (edged) {
        a = m + e * (256 - m) / 256;
        if (a == 0) return old;
        const int share = 256 * m / a;
        for (int k = 0; k < 3; ++k)
            glyph.c[k] = t.edge.c[k] + FloorDiv((t.main.c[k] - t.edge.c[k]) * share, 256);
    }
    const Rgb was = Split(*t.format, old);
    Rgb now{};
    for (int k = 0; k < 3; ++k) now.c[k] = was.c[k] + FloorDiv((glyph.c[k] - was.c[k]) * a, 256);
    return compose(now);
}

// The cache value of a glyph pixel: the ink bit of a plain font, else the byte.
int CacheValue(const FontRecord* f, const uint8_t* row, int column) {
    if (f->memCacheDepth == 1) return (row[column >> 3] >> (7 - (column & 7))) & 1;
    return row[column];
}

// The pixel a cache value v makes of the old one.
uint32_t PixelOf(const Target& t, int v, uint32_t old) {
    switch (t.type) {
        case 0:
            return t.colour;
        case kFontTypeEdge:
            return v == 1 ? t.colour : t.format->bitDepth == 32 ? t.edgeColour & 0xFFFFFF : t.edgeColour;
        case kFontTypeAntialias:
            return Blend(t, old, v * 17, 0);
        default:
            return Blend(t, old, (v & 15) * 17, (v >> 4) * 17);
    }
}

// Whether the image's depth and layout can take the font's type at all.
bool Writable(const ColorFormat& format, int type) {
    const int bits = format.bitDepth;
    if (bits != 8 && bits != 16 && bits != 32) return false;
    if (!(type & kFontTypeAntialias) || bits == 32) return true;
    if (bits == 8) return false;
    const bool rgb565 = format.redMask == 0xF800 && format.greenMask == 0x7E0 && format.blueMask == 0x1F;
    const bool rgb555 = format.redMask == 0x7C00 && format.greenMask == 0x3E0 && format.blueMask == 0x1F;
    return rgb565 || rgb555;
}

// One glyph at (left, top) of the image, within bounds.
void WriteGlyph(const FontRecord* f, const FontCacheChar* glyph, int left, int top, const Rect& bounds,
                GraphImage* image, const Target& t) {
    const int x0 = std::max(left, bounds.left), y0 = std::max(top, bounds.top);
    const int x1 = std::min(left + glyph->width, bounds.right),
              y1 = std::min(top + glyph->height, bounds.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    int cellX = 0, cellY = 0;
    FontSlotCell(f, glyph->slotIndex, &cellX, &cellY);
    const int bytes = image->format.bytesPerPixel;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = f->memCachePixels + ptrdiff_t(cellY + y - top) * f->memCachePitch;
        uint8_t* d =
            static_cast<uint8_t*>(image->pixels) + ptrdiff_t(y) * image->pitch + ptrdiff_t(x0) * bytes;
        for (int x = x0; x < x1; ++x, d += bytes) {
            const int v = CacheValue(f, row, cellX + x - left);
            if (v) Store(d, bytes, PixelOf(t, v, Load(d, bytes)));
        }
    }
}

}  // namespace

int DrawFontStringIntoGraphImage_NoLock(int x, int y, const char* text, int colour, int edgeColour,
                                        GraphImage* image, const Rect* clip, int font, int vertical,
                                        int* size) {
    FontRecord* f = GetFontRecord_NoLock(font);
    if (!f || f->textureCache || !image) return -1;
    Target t{&image->format,
             uint32_t(colour),
             uint32_t(edgeColour),
             Split(image->format, uint32_t(colour)),
             Split(image->format, uint32_t(edgeColour)),
             f->type};
    if (!text || !text[0]) return 0;
    const int n = int(std::strlen(text));
    // A lead byte at the end takes the byte after it: room for one entry per byte, plus one.
    if (g_characters.size() < size_t(n) + 1) g_characters.resize(size_t(n) + 1);
    int count = 0;
    if (CacheStringGlyphs(font, text, -1, g_characters.data(), &count) != 0) return -1;

    // A clip reaching outside the image would write outside it.
    Rect bounds{0, 0, image->width, image->height};
    if (clip)
        bounds = Rect{std::max(clip->left, 0), std::max(clip->top, 0), std::min(clip->right, image->width),
                      std::min(clip->bottom, image->height)};
    const bool writable = Writable(image->format, f->type) && image->pixels;
    // The pen runs in 64 bits: a far start and a long string leave the int range.
    int64_t penX = x, penY = y, width = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        const GlyphCodeEntry& entry = g_characters[size_t(i)];
        const FontLookupEntry& look = f->lookup[GlyphCode(entry)];
        const FontCacheChar* glyph = look.cached ? look.slot : CacheFontGlyphs(font, 1, &entry);
        if (!glyph) {
            WriteLogText("テキストキャッシュの追加に失敗しました");
            return -1;
        }
        const bool blank = IsSpaceGlyph(entry) || (glyph->width == 0 && glyph->height == 0);
        if (!blank && writable && WithinStringReach(double(penX)) && WithinStringReach(double(penY)))
            WriteGlyph(f, glyph, int(penX) + glyph->xOffset, int(penY) + glyph->yOffset, bounds, image, t);
        const int64_t step = int64_t(glyph->advance) + f->spacing;
        if (vertical) {
            penY += step;
            height += step;
            width = std::max<int64_t>(width, glyph->xOffset + glyph->width);
        } else {
            penX += step;
            width += step;
            height = std::max<int64_t>(height, glyph->yOffset + glyph->height);
        }
    }
    const auto extent = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    if (size) {
        size[0] = extent(width);
        size[1] = extent(height);
    }
    return extent(vertical ? height : width);
}

int DrawFontStringIntoMask(int x, int y, int flag, int font, const char* text) {
    RefreshDefaultFont();
    const screen::MaskLayerView layer = screen::GetMaskLayerView();
    if (!layer.bytes) return -1;
    // The layer as an 8-bit image of its own size, which is the screen's since the last mode
    // change; writing stays within its bytes whatever the draw area says.
    GraphImage mask{};
    MakeColorFormatPal8_NoLock(&mask.format);
    mask.width = layer.width;
    mask.height = layer.height;
    mask.pitch = uint32_t(layer.pitch);
    mask.pixels = const_cast<uint8_t*>(layer.bytes);
    const int value = flag ? 255 : 0;
    return DrawFontStringIntoGraphImage_NoLock(x, y, text, value, value, &mask, &GetDrawSettings().drawArea,
                                               font, 0, nullptr);
}

int DrawDefaultFontStringIntoMask(int x, int y, int flag, const char* text) {
    return DrawFontStringIntoMask(x, y, flag, RefreshedDefaultFontHandle(), text);
}
