// Glyph copying on a hand-made memory cache: clipping cuts exactly at the rectangle in both
// directions (a clipped drawing equals the whole drawing inside the clip), vertical glyphs
// turn a quarter clockwise, the pixel rules per type and depth, opaque copies, and the
// combinations that draw nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "font/glyph_copy.h"

namespace {

// A font record with one cell of cell x cell pixels whose values a test sets.
struct HandFont {
    std::unique_ptr<FontRecord> f = std::make_unique<FontRecord>();
    std::vector<uint8_t> cache;
    FontCacheChar glyph{};
    HandFont(int type, int w, int h) {
        f->type = type;
        f->cellSize = 16;
        f->slotsPerColumn = 1;
        f->slotCount = 1;
        f->lineHeight = 20;
        f->memCacheDepth = type == 0 ? 1 : 8;
        f->memCachePitch = (16 * f->memCacheDepth + 7) / 8;
        cache.assign(size_t(f->memCachePitch * 16), 0);
        f->memCachePixels = cache.data();
        glyph.width = int16_t(w);
        glyph.height = int16_t(h);
        glyph.xOffset = 1;
        glyph.yOffset = 2;
    }
    void Set(int x, int y, int v) {
        if (f->memCacheDepth == 1) {
            if (v) cache[size_t(y * f->memCachePitch + x / 8)] |= uint8_t(0x80 >> (x % 8));
        } else {
            cache[size_t(y * f->memCachePitch + x)] = uint8_t(v);
        }
    }
};

struct Image {
    int bytes, w = 32, h = 32;
    std::vector<uint8_t> pixels;
    ColorFormat format{};
    MEMIMG m{};
    explicit Image(int bytesPerPixel) : bytes(bytesPerPixel), pixels(size_t(32 * 32 * bytesPerPixel), 0) {
        format.bytesPerPixel = uint8_t(bytes);
        m.width = w;
        m.height = h;
        m.pitch = w * bytes;
        m.pixels = pixels.data();
        m.format = &format;
    }
    uint32_t at(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, pixels.data() + (y * w + x) * bytes, size_t(bytes));
        return v;
    }
};

void Copy(HandFont& hf, Image& img, Rect clip, int vertical, int depth, int transparent = 1, int pen = 3) {
    CopyGlyphToMemImg(GlyphCopy{&img.m, &clip, 4, 5, pen, &hf.glyph, hf.f.get(), 0xA0B0C0, 0x102030,
                                transparent, vertical, depth});
}

TEST(GlyphCopyTest, ClippingCutsExactlyAtTheRectangleInBothDirections) {
    for (int type : {0, 1}) {
        HandFont hf(type, 13, 9);  // a width that is no multiple of 8
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x) hf.Set(x, y, (x * 7 + y * 3) % 5 == 0 ? 0 : 1 + (x + y) % 2);
        for (int vertical : {0, 1}) {
            Image whole(4);
            Copy(hf, whole, Rect{0, 0, 32, 32}, vertical, 32);
            for (Rect clip : {Rect{11, 0, 32, 32}, Rect{0, 9, 14, 12}, Rect{9, 8, 17, 15}, Rect{0, 0, 8, 32},
                              Rect{20, 20, 32, 32}, Rect{-5, -5, 100, 100}}) {
                Image part(4);
                Copy(hf, part, clip, vertical, 32);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 32; ++x) {
                        const bool inside =
                            x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
                        ASSERT_EQ(part.at(x, y), inside ? whole.at(x, y) : 0u)
                            << "type " << type << " vertical " << vertical << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(GlyphCopyTest, VerticalGlyphsTurnAQuarterClockwise) {
    HandFont hf(1, 3, 2);
    hf.Set(0, 0, 1);  // top-left
    hf.Set(2, 1, 2);  // bottom-right, an edge pixel
    Image img(4);
    Copy(hf, img, Rect{0, 0, 32, 32}, 1, 32);
    // R = x + line height - yOff = 4 + 20 - 2 = 22; T = y + pen + xOff = 5 + 3 + 1 = 9.
    EXPECT_EQ(img.at(21, 9), 0xA0B0C0u);   // the top row is the rightmost column
    EXPECT_EQ(img.at(20, 11), 0x102030u);  // bottom-right goes to bottom-left
    int inked = 0;
    for (uint8_t b : img.pixels) inked += b != 0;
    EXPECT_EQ(inked, 6);
}

TEST(GlyphCopyTest, PixelRulesByTypeAndDepth) {
    struct Case {
        int type, depth, value;
        uint32_t want;
    };
    // main 0xA0B0C0, edge 0x102030.
    const Case cases[] = {
        {0, 32, 1, 0xA0B0C0},
        {0, 16, 1, 0xB0C0},
        {0, 8, 1, 0xC0},
        {1, 32, 2, 0x102030},
        {1, 8, 7, 0x30},
        {2, 32, 15, 0xFFA0B0C0},  // full coverage: the colour asked
        {2, 16, 1, 0x0011B0C0},
        {3, 32, 0x0F, 0xFFA0B0C0},  // L 15: main, alpha 255
        {3, 32, 0xF0, 0xFF102030},  // L 0, E 15: edge, alpha 255
        {3, 32, 0x70, 0x77102030},  // L 0, E 7: edge, alpha 119
        // L 8, E 15: alpha 255, t = 136; channel = edge + floor((main - edge) x 136 / 256)
        {3, 32, 0xF8,
         0xFF000000u | uint32_t(0x10 + (0x90 * 136 >> 8)) << 16 | uint32_t(0x20 + (0x90 * 136 >> 8)) << 8 |
             uint32_t(0x30 + (0x90 * 136 >> 8))},
        // L 8, E 4: alpha (8/15 + 7/15 x 4/15) x 255 = 168, t = 136 x 256 / 168 = 207
        {3, 32, 0x48,
         0xA8000000u | uint32_t(0x10 + (0x90 * 207 >> 8)) << 16 | uint32_t(0x20 + (0x90 * 207 >> 8)) << 8 |
             uint32_t(0x30 + (0x90 * 207 >> 8))},
    };
    for (const Case& c : cases) {
        HandFont hf(c.type, 1, 1);
        hf.Set(0, 0, c.value);
        const bool wide = c.depth == 32 || (c.depth == 16 && c.type >= 2);
        Image img(c.depth == 8 ? 1 : wide ? 4 : 2);
        Copy(hf, img, Rect{0, 0, 32, 32}, 0, c.depth);
        EXPECT_EQ(img.at(4 + 3 + 1, 5 + 2), c.want) << c.type << " " << c.depth << " " << c.value;
    }
    // Type 3 at 16 bits mixes the 5-6-5 fields: L 8, E 15 with main white, edge black.
    HandFont hf(3, 1, 1);
    hf.Set(0, 0, 0xF8);
    Image img(4);
    const Rect all{0, 0, 32, 32};
    CopyGlyphToMemImg(GlyphCopy{&img.m, &all, 0, 0, 0, &hf.glyph, hf.f.get(), 0xFFFF, 0, 1, 0, 0});
    EXPECT_EQ(img.at(1, 2), 0xFF0000u | (31 * 136 >> 8) << 11 | (63 * 136 >> 8) << 5 | (31 * 136 >> 8));
}

TEST(GlyphCopyTest, OpaqueCopiesWriteEveryPixelOfTheClippedBox) {
    HandFont hf(1, 4, 3);
    hf.Set(1, 1, 1);
    Image img(4);
    std::fill(img.pixels.begin(), img.pixels.end(), 0x55);
    Copy(hf, img, Rect{0, 0, 10, 32}, 0, 32, 0);
    // The box is x 8..11, y 7..9, cut at x 10.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool box = x >= 8 && x < 10 && y >= 7 && y < 10;
            const uint32_t want = !box ? 0x55555555u : x == 9 && y == 8 ? 0xA0B0C0u : 0u;
            ASSERT_EQ(img.at(x, y), want) << x << "," << y;
        }
}

TEST(GlyphCopyTest, AntialiasedOn8BitsAndUnknownDepthsDrawNothing) {
    for (auto [type, depth, bytes] :
         {std::tuple{2, 8, 1}, std::tuple{3, 8, 1}, std::tuple{0, 24, 4}, std::tuple{1, 15, 2}}) {
        HandFont hf(type, 2, 2);
        hf.Set(0, 0, 1);
        Image img(bytes);
        Copy(hf, img, Rect{0, 0, 32, 32}, 0, depth);
        for (uint8_t b : img.pixels) ASSERT_EQ(b, 0) << type << " " << depth;
    }
}

}  // namespace
