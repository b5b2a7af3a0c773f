// The glyph cache: decoding strings into glyph codes, the batch of missing glyphs, and the
// rasteriser that writes each glyph (and its edge) into its slot's cell of the memory cache,
// or through the staging cell into the font's cache graph.
#include "font/glyph_cache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "base/text_routines.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "image/color_format.h"
#include "screen/screen.h"

namespace {

constexpr int kBatchMax = 256;

// The batch of missing glyphs and the array of characters used when a caller gives none.
GlyphCodeEntry g_batch[kBatchMax];
std::vector<GlyphCodeEntry> g_defaultCharacters;

// Edge shapes: the positions round a glyph pixel that take edge coverage, by edge size.
// Sizes 2-4 by mask (rows top to bottom, the pixel itself in the middle); 1 is the four
// neighbours; above 4 the whole square.
constexpr const char* kEdgeMask2 =
    "01110"
    "11111"
    "11111"
    "11111"
    "01110";
constexpr const char* kEdgeMask3 =
    "0001000"
    "0111110"
    "0111110"
    "1111111"
    "0111110"
    "0111110"
    "0001000";
constexpr const char* kEdgeMask4 =
    "001111100"
    "011111110"
    "111111111"
    "111111111"
    "111111111"
    "111111111"
    "111111111"
    "011111110"
    "001111100";

struct Offset {
    int dx, dy;
};

// Sixteen bytes taken at once by the edge pass (the compiler's vector extension).
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

std::vector<Offset> EdgeShape(int e) {
    std::vector<Offset> shape;
    if (e <= 0) return shape;
    if (e == 1) return {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    const char* mask = e == 2 ? kEdgeMask2 : e == 3 ? kEdgeMask3 : e == 4 ? kEdgeMask4 : nullptr;
    const int side = 2 * e + 1;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            if (!mask || mask[j * side + i] == '1') shape.push_back({i - e, j - e});
    return shape;
}

// The code handed to the platform: first byte << 8 | second for a two-byte character.
uint32_t PlatformCode(const GlyphCodeEntry& e, int charsetIndex) {
    const char first = char(e.bytes[0]);
    return CheckMultiByteLeadChar_NoLock(&first, charsetIndex) ? uint32_t(e.bytes[0]) << 8 | e.bytes[1]
                                                               : e.bytes[0];
}

// One glyph written into its cell. The glyph box (black box plus the edge on every side) is
// cut to the cell where it would not fit; width and height return what was kept.
struct CellWriter {
    FontRecord* f;
    uint8_t* cell;  // the cell's top-left byte
    int e;          // edge size when the type has an edge, else 0
    const std::vector<Offset>* shape;

    int CellRows() const { return f->cellSize; }
    uint8_t* Row(int y) const { return cell + ptrdiff_t(y) * f->memCachePitch; }

    void Plain(const uint8_t* src, int srcPitch, int w, int h) const {
        const int bytes = std::min(srcPitch, f->memCachePitch);
        for (int y = 0; y < h; ++y) std::memcpy(Row(y), src + ptrdiff_t(y) * srcPitch, size_t(bytes));
        // Bits beyond the kept width of the last byte are cleared, so they never show.
        if (w % 8 && w / 8 < f->memCachePitch)
            for (int y = 0; y < h; ++y) Row(y)[w / 8] &= uint8_t(0xFF00 >> (w % 8));
    }
    void Antialiased(const uint8_t* src, int srcPitch, int w, int h) const {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (uint8_t level = src[y * srcPitch + x]) Row(y)[x] = uint8_t(level - 1);
    }
    // Edged types: the glyph at (e, e) and its edge round it. Each glyph pixel's value (its level
    // less one, or 1 for a bitmap glyph) goes into a plane with a margin of 2e; the edge at a
    // pixel is the greatest value among the shape's positions round it, taken shape offset by
    // shape offset over whole rows, which needs no bounds tests and costs little per pixel.
    template <class Ink, class Cell>
    void Edged(int w, int h, int boxW, int boxH, Ink ink, Cell cell) const {
        // Whole 16-byte spans are read from any shape offset and written, all within a row.
        const int spans = (boxW + 15) / 16;
        const int pitch = spans * 16 + ((2 * e + 15) & ~15);
        const int rows = boxH + 2 * e;
        static thread_local std::vector<uint8_t> plane, edge;
        plane.assign(size_t(pitch) * size_t(rows), 0);
        edge.assign(size_t(pitch) * size_t(boxH), 0);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = plane.data() + size_t(y + 2 * e) * size_t(pitch) + 2 * e;
            for (int x = 0; x < w; ++x) row[x] = uint8_t(ink(x, y));
        }
        for (const Offset& o : *shape)
            for (int y = 0; y < boxH; ++y) {
                const uint8_t* from = plane.data() + size_t(y + e + o.dy) * size_t(pitch) + (e + o.dx);
                uint8_t* to = edge.data() + size_t(y) * size_t(pitch);
                for (int k = 0; k < spans * 16; k += 16) {
                    Bytes16 a, b;
                    std::memcpy(&a, to + k, 16);
                    std::memcpy(&b, from + k, 16);
                    a = a > b ? a : b;
                    std::memcpy(to + k, &a, 16);
                }
            }
        for (int y = 0; y < boxH; ++y) {
            const uint8_t* glyph = plane.data() + size_t(y + e) * size_t(pitch) + e;
            const uint8_t* spread = edge.data() + size_t(y) * size_t(pitch);
            uint8_t* out = Row(y);
            for (int x = 0; x < boxW; ++x) out[x] = cell(glyph[x], spread[x]);
        }
    }
};

// A glyph slot's sizes and offsets are 16-bit; creation keeps cells within that, and what a
// face reports beyond it is held at the nearest end rather than wrapped.
int16_t Fit16(int value) {
    return int16_t(std::clamp(value, int(INT16_MIN), int(INT16_MAX)));
}

void WriteGlyphPixels(FontRecord* f, uint8_t* cell, const uint8_t* src, int srcPitch, int blackW, int blackH,
                      int e, const std::vector<Offset>& shape) {
    const CellWriter writer{f, cell, e, &shape};
    // What of the black box fits the cell with its edge.
    const int w = std::min(blackW, f->cellSize - 2 * e), h = std::min(blackH, f->cellSize - 2 * e);
    const int boxW = w + 2 * e, boxH = h + 2 * e;
    switch (f->type) {
        case 0:
            return writer.Plain(src, srcPitch, w, h);
        case 2:
            return writer.Antialiased(src, srcPitch, w, h);
        case 1:
            return writer.Edged(
                w, h, boxW, boxH,
                [&](int x, int y) { return (src[y * srcPitch + x / 8] >> (7 - x % 8)) & 1; },
                [](uint8_t glyph, uint8_t spread) {
                    return uint8_t(glyph ? 1 : spread ? 2 : 0);
                });
        default:
            // Levels 1-16 are kept as 0-15: the glyph's in the low nibble, the edge's in the high.
            return writer.Edged(
                w, h, boxW, boxH, [&](int x, int y) { return std::max(int(src[y * srcPitch + x]) - 1, 0); },
                [](uint8_t glyph, uint8_t spread) { return uint8_t(glyph | spread << 4); });
    }
}

// The glyph over its edge in one 32-bit texel (alpha above red, green and blue), from the two
// texels of the staging image (raw levels 0-16 of an antialiased font, the alpha bit of a plain
// one): alpha the part of the pixel the two cover, b + (1 - b) e, and a grey the body's share of
// that, b / (b + (1 - b) e), by which the device chooses between the body's colour and the
// edge's. Drawn once, the glyph is weighed once, as a glyph composed in memory is.
uint32_t ComposedTexel(const ColorFormat& cf, bool antialiased, uint16_t body, uint16_t edge) {
    if (!antialiased) return (body & cf.alphaMask) ? 0xFFFFFFFFu : (edge & cf.alphaMask) ? 0xFF000000u : 0;
    const int b = std::max(int(body) - 1, 0), e = std::max(int(edge) - 1, 0);
    const int covered = 15 * b + (15 - b) * e;  // 225 for a whole pixel
    if (covered == 0) return 0;
    const uint32_t alpha = uint32_t(255 * covered + 112) / 225,
                   share = uint32_t(255 * 15 * b + covered / 2) / uint32_t(covered);
    return alpha << 24 | share * 0x010101u;
}

// The composed glyphs of the cell being written, 32 bits a texel.
std::vector<uint32_t> g_composed;

// One glyph written into the staging cell in the texture's 16-bit format and copied into the
// slot's cell of the cache graph; with an edge the edge goes into the staging image's right
// half and from there into the sheet's right half, and the two composed into the cell of the
// composed glyphs' graph. Coverage is kept as levels 0-16 while the glyph is spread and turned
// into pixels at the end: a level L of 1-16 becomes alpha L - 1 of white, 0 white of alpha 0.
void WriteGlyphTexture(FontRecord* f, int cellX, int cellY, const uint8_t* src, int srcPitch, int blackW,
                       int blackH, int e, const std::vector<Offset>& shape) {
    GraphImage& img = f->staging;
    const ColorFormat& cf = img.format;
    const uint32_t rgb = cf.redMask | cf.greenMask | cf.blueMask;
    const int half = (f->type & kFontTypeEdge) ? img.width / 2 : 0;
    auto* pixels = static_cast<uint8_t*>(img.pixels);
    std::memset(pixels, 0, size_t(img.pitch) * size_t(img.height));
    auto at = [&](int x, int y) { return reinterpret_cast<uint16_t*>(pixels + size_t(y) * img.pitch) + x; };
    auto grey = [&](int level) {
        return uint16_t(level ? ((uint32_t(level) << (cf.alphaShift + cf.alphaWidth - 4)) - 1) | rgb : rgb);
    };
    const uint16_t opaque = uint16_t(cf.alphaMask | rgb);
    // What of the black box fits the cell (and the staging image) with its edge.
    const int w = std::max(0, std::min({blackW, f->cellSize - 2 * e, (half ? half : img.width) - 2 * e})),
              h = std::max(0, std::min({blackH, f->cellSize - 2 * e, img.height - 2 * e}));
    const int boxW = w + 2 * e, boxH = h + 2 * e;
    const bool antialiased = f->type & kFontTypeAntialias;
    auto level = [&](int x, int y) {
        return antialiased ? int(src[y * srcPitch + x]) : (src[y * srcPitch + x / 8] >> (7 - x % 8)) & 1;
    };
    if (!e) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int l = level(x, y);
                *at(x, y) = antialiased ? grey(l) : l ? opaque : uint16_t(rgb);
            }
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int l = level(x, y);
                if (!l) continue;
                *at(e + x, e + y) = antialiased ? uint16_t(l) : opaque;
                for (const Offset& o : shape) {
                    const int px = e + x + o.dx, py = e + y + o.dy;
                    if (px < 0 || py < 0 || px >= boxW || py >= boxH) continue;
                    uint16_t* p = at(half + px, py);
                    if (!antialiased) {
                        if (!(*p & cf.alphaMask)) *p = opaque;
                    } else {
                        *p = uint16_t((256 - (16 - *p) * (16 - l)) >> 4);
                    }
                }
            }
        g_composed.resize(size_t(boxW) * size_t(boxH));
        for (int y = 0; y < boxH; ++y)
            for (int x = 0; x < boxW; ++x)
                g_composed[size_t(y) * boxW + x] =
                    ComposedTexel(cf, antialiased, *at(x, y), *at(half + x, y));
        if (antialiased)
            for (int y = 0; y < boxH; ++y)
                for (int x = 0; x < boxW; ++x) {
                    *at(x, y) = grey(*at(x, y));
                    *at(half + x, y) = grey(*at(half + x, y));
                }
    }
    if (boxW <= 0 || boxH <= 0) return;
    const ImageSource source{nullptr, nullptr, nullptr, nullptr, 0, &img, nullptr};
    Rect rect{0, 0, boxW, boxH};
    BltImageToGraph_NoLock(source, &rect, cellX, cellY, f->cacheGraph, 0);
    ++*FontCacheGeneration();
    if (!half) return;
    rect = Rect{half, 0, half + boxW, boxH};
    BltImageToGraph_NoLock(source, &rect, cellX + f->cacheWidth, cellY, f->cacheGraph, 0);
    GraphImage composed{};
    MakeColorFormatARGB8_NoLock(&composed.format);
    composed.width = boxW;
    composed.height = boxH;
    composed.pitch = uint32_t(boxW) * 4;
    composed.pixels = g_composed.data();
    rect = Rect{0, 0, boxW, boxH};
    BltImageToGraph_NoLock(ImageSource{nullptr, nullptr, nullptr, nullptr, 0, &composed, nullptr}, &rect,
                           cellX, cellY, f->partGraph[kSheetComposed], 0);
}

}  // namespace

uint64_t* FontCacheGeneration() {
    static uint64_t generation = 0;
    return &generation;
}

int CheckMultiByteLeadChar(const char* p, int charsetIndex) {
    if (!p) return 0;  // no character, so no lead byte
    return CheckMultiByteLeadChar_NoLock(p, charsetIndex);
}

int CacheStringGlyphs(int handle, const char* string, int length, GlyphCodeEntry* characters, int* count) {
    if (!GetFontRecord_NoLock(handle)) return -1;
    int n = string ? int(std::strlen(string)) : 0;
    if (length != -1 && length < n) n = length;
    if (!characters) {
        if (g_defaultCharacters.size() < size_t(n) + 1) g_defaultCharacters.resize(size_t(n) + 1);
        characters = g_defaultCharacters.data();
    }
    int at = 0;
    const int chars = CacheStringGlyphsFrom(handle, string, n, &at, characters, INT_MAX);
    if (count) *count = chars;
    return 0;
}

int CacheStringGlyphsFrom(int handle, const char* string, int length, int* at, GlyphCodeEntry* characters,
                          int max) {
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f || !string) return 0;
    int batch = 0, chars = 0, i = *at;
    for (; i < length && string[i] && chars < max; ++chars) {
        GlyphCodeEntry& c = characters[chars];
        const bool two = CheckMultiByteLeadChar_NoLock(string + i, f->charsetIndex);
        c.bytes[0] = uint8_t(string[i]);
        c.bytes[1] = two ? uint8_t(string[i + 1]) : 0;
        c.bytes[2] = 0;
        if (!f->lookup[GlyphCode(c)].cached && batch < kBatchMax && batch < f->slotCount)
            g_batch[batch++] = c;
        // A lead byte as the last byte pairs with the terminating zero; the walk ends on it.
        i += two && string[i + 1] ? 2 : 1;
    }
    *at = i;
    if (batch) CacheFontGlyphs(handle, batch, g_batch);
    return chars;
}

FontCacheChar* CacheFontGlyphs(int handle, int n, const GlyphCodeEntry* codes) {
    if (GetDrawSettings().screenLocked) return nullptr;
    if (screen::CheckDirectDrawInUse_NoLock() == 1 && !screen::GetDirectDrawObject_NoLock()) return nullptr;
    FontRecord* f = GetFontRecord_NoLock(handle);
    if (!f || n < 1) return nullptr;
    plat::font::TextMetrics tm;
    plat::font::GetTextMetrics(f->platformFont, &tm);
    const int e = (f->type & kFontTypeEdge) ? f->edgeSize : 0;
    const auto format =
        (f->type & kFontTypeAntialias) ? plat::font::GlyphFormat::kGray16 : plat::font::GlyphFormat::kBitmap1;
    const std::vector<Offset> shape = EdgeShape(e);
    std::vector<uint8_t> bitmap;
    FontCacheChar* slot = nullptr;
    for (int k = 0; k < n; ++k) {
        const GlyphCodeEntry& code = codes[k];
        slot = &f->slots[f->nextSlot];
        if (slot->inUse) {
            slot->lookup->cached = 0;
            slot->lookup->slot = nullptr;
            slot->inUse = 0;
        }
        FontLookupEntry& entry = f->lookup[GlyphCode(code)];
        entry.cached = 1;
        entry.slot = slot;
        slot->lookup = &entry;
        slot->inUse = 1;
        int cellX, cellY;
        FontSlotCell(f, slot->slotIndex, &cellX, &cellY);
        uint8_t* cell = nullptr;
        if (!f->textureCache) {
            cell = f->memCachePixels + ptrdiff_t(cellY) * f->memCachePitch + cellX * f->memCacheDepth / 8;
            std::memset(cell, 0, size_t(f->cellSize) * size_t(f->memCachePitch));
        }

        plat::font::GlyphMetrics gm{};
        const int size = plat::font::GetGlyph(f->platformFont, PlatformCode(code, f->charsetIndex), format,
                                              &gm, nullptr, 0);
        // Spaces, and glyphs whose outline is empty, advance without pixels.
        if (IsSpaceGlyph(code) || size <= 0 || gm.blackBoxX <= 0 || gm.blackBoxY <= 0) {
            slot->xOffset = slot->yOffset = 0;
            slot->width = slot->height = 0;
        } else {
            bitmap.assign(size_t(size), 0);
            plat::font::GetGlyph(f->platformFont, PlatformCode(code, f->charsetIndex), format, &gm,
                                 bitmap.data(), size);
            const int srcPitch = plat::font::GlyphRowBytes(format, gm.blackBoxX);
            slot->xOffset = Fit16(gm.originX);
            slot->yOffset = Fit16(tm.ascent - gm.originY);
            slot->width = Fit16(std::min(gm.blackBoxX, f->cellSize - 2 * e));
            slot->height = Fit16(std::min(gm.blackBoxY, f->cellSize - 2 * e));
            if (f->textureCache)
                WriteGlyphTexture(f, cellX, cellY, bitmap.data(), srcPitch, gm.blackBoxX, gm.blackBoxY, e,
                                  shape);
            else
                WriteGlyphPixels(f, cell, bitmap.data(), srcPitch, gm.blackBoxX, gm.blackBoxY, e, shape);
        }
        slot->advance = Fit16(gm.cellIncX + 2 * e);
        slot->width = Fit16(slot->width + 2 * e);
        slot->height = Fit16(slot->height + 2 * e);
        f->nextSlot = f->nextSlot + 1 >= f->slotCount ? 0 : f->nextSlot + 1;
    }
    return slot;
}
