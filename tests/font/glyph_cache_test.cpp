// The glyph cache: decoding under both double-byte rules, the batch without repeats removed,
// the round-robin ring, spaces, the refusals, and the cache's cell values for every type and
// edge size against FreeType's own rendering with the cache's level and edge rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "font/glyph_cache.h"
#include "font/string_render.h"
#include "font_test_support.h"
#include "graphics/draw_settings.h"

namespace glyph_cache_test {

namespace {

using GlyphCacheTest = fonttest::StartedFontTest;

struct Locked {
    Locked() { EnterLibraryLock(); }
    ~Locked() { LeaveLibraryLock(); }
};

int MakeFont(int type = 0, int edge = -1, int charset = 1, int size = 16) {
    return CreateFontToHandle(nullptr, size, 4, type, charset, edge, 0, -1, -1);
}

std::vector<GlyphCodeEntry> Decode(int font, const char* text, int length, int* count) {
    std::vector<GlyphCodeEntry> out(64);
    Locked lock;
    EXPECT_EQ(CacheStringGlyphs(font, text, length, out.data(), count), 0);
    out.resize(size_t(*count));
    return out;
}

TEST_F(GlyphCacheTest, StringsDecodeByTheFontsDoubleByteRule) {
    struct Case {
        int charset;
        const char* text;
        int length;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        // Shift-JIS: 0x80 and 0xA0-0xDF stand alone.
        {1,
         "a\x88\x9F"
         "b",
         -1,
         {0x61, 0x9F88, 0x62}},
        {1, "\x80\xA0\xDF\x81\x40", -1, {0x80, 0xA0, 0xDF, 0x4081}},
        // A length ending inside a character takes the whole character.
        {1,
         "ab\x88\x9F"
         "cd",
         3,
         {0x61, 0x62, 0x9F88}},
        // A lead byte as the last byte pairs with the terminating zero.
        {0, "x\x88", -1, {0x78, 0x0088}},
        // Korean: every byte of 0x80 or above leads.
        {2, "\x80\x41\xA0\xA1z", -1, {0x4180, 0xA1A0, 0x7A}},
    };
    for (const Case& c : cases) {
        const int font = MakeFont(0, -1, c.charset);
        int count = -1;
        const auto chars = Decode(font, c.text, c.length, &count);
        ASSERT_EQ(count, int(c.codes.size())) << c.text;
        for (size_t i = 0; i < chars.size(); ++i) {
            EXPECT_EQ(GlyphCode(chars[i]), c.codes[i]) << c.text << " " << i;
            EXPECT_EQ(chars[i].bytes[2], 0);
        }
        DeleteFontHandle(font);
    }
    EXPECT_EQ(CheckMultiByteLeadChar("\x80", 2), 1);
    EXPECT_EQ(CheckMultiByteLeadChar("\x80", 1), 0);
    EXPECT_EQ(CheckMultiByteLeadChar("\xFC", 0), 1);
}

TEST_F(GlyphCacheTest, RepeatsTakeSlotsOfTheirOwnAndTheRingReusesTheOldestFirst) {
    FontSettings().cacheCharCount = 4;
    const int font = MakeFont();
    FontRecord* f = Record(font);
    int count = 0;
    Decode(font, "ABA", -1, &count);
    EXPECT_EQ(f->nextSlot, 3);
    EXPECT_EQ(f->lookup['A'].slot, &f->slots[2]);
    EXPECT_EQ(f->slots[0].inUse, 1);
    EXPECT_EQ(f->lookup['B'].slot, &f->slots[1]);
    // "C" takes slot 3; "D" takes slot 0, whose old lookup (A's) is reset although A
    // lives in slot 2, which stays in use.
    Decode(font, "CD", -1, &count);
    EXPECT_EQ(f->nextSlot, 1);
    EXPECT_EQ(f->lookup['A'].cached, 0);
    EXPECT_EQ(f->lookup['D'].slot, &f->slots[0]);
    EXPECT_EQ(f->slots[2].inUse, 1);
    // Measuring caches A again, into the next slot of the ring.
    Locked lock;
    EXPECT_GT(RenderFontString(0, 0, 0, 0, 1.0, 1.0, "A", 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr),
              0);
    EXPECT_EQ(f->lookup['A'].slot, &f->slots[1]);
}

TEST_F(GlyphCacheTest, ABatchStopsAtTheSlotCountAndTheRestAreCachedWhileDrawing) {
    FontSettings().cacheCharCount = 20;
    const int font = MakeFont();
    FontRecord* f = Record(font);
    std::string text;
    for (int i = 0; i < 30; ++i) text += char('A' + i);  // 30 different characters
    int count = 0;
    Decode(font, text.c_str(), -1, &count);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(f->nextSlot, 0);  // 20 cached, the ring has come round
    for (int i = 0; i < 20; ++i) EXPECT_EQ(f->lookup['A' + i].cached, 1) << i;
    for (int i = 20; i < 30; ++i) EXPECT_EQ(f->lookup['A' + i].cached, 0) << i;

    // Drawn from an empty cache: the batch takes the first 20, the other 10 are cached one at
    // a time round the ring, over the first 10.
    MEMIMG img{};
    ASSERT_EQ(InitMemImg(&img, 600, 32, -1, 0, kMemImgXrgb, 0, 0, 0), 0);
    Rect clip{0, 0, 600, 32};
    {
        Locked lock;
        ClearFontCache(font);
        EXPECT_GT(RenderFontString(1, 0, 0, 0, 1.0, 1.0, text.c_str(), 0xFFFFFF, &img, &clip, 1, font, 0, -1,
                                   0, nullptr),
                  0);
    }
    FreeMemImg(&img);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(f->lookup['A' + i].cached, i >= 10 ? 1 : 0) << i;
    EXPECT_EQ(f->nextSlot, 10);
}

TEST_F(GlyphCacheTest, SpacesAdvanceWithoutPixels) {
    for (int edge : {1, 3}) {
        const int font = MakeFont(1, edge);
        FontRecord* f = Record(font);
        int count = 0;
        Decode(font, " \x81\x40", -1, &count);
        for (uint16_t code : {uint16_t(0x20), uint16_t(0x4081)}) {
            const FontCacheChar* c = f->lookup[code].slot;
            ASSERT_TRUE(c);
            EXPECT_EQ(c->width, 2 * edge);
            EXPECT_EQ(c->height, 2 * edge);
            EXPECT_GT(c->advance, 2 * edge);
            const uint8_t* cell = f->memCachePixels + c->slotIndex * f->cellSize * f->memCachePitch;
            EXPECT_EQ(std::count(cell, cell + f->cellSize * f->memCachePitch, 0),
                      f->cellSize * f->memCachePitch);
        }
    }
}

TEST_F(GlyphCacheTest, NothingIsCachedWhileTheScreenIsLockedOrForABadHandle) {
    const int font = MakeFont();
    GlyphCodeEntry a{{'A', 0, 0}};
    Locked lock;
    EXPECT_EQ(CacheStringGlyphs(font + 1, "A", -1, nullptr, nullptr), -1);
    EXPECT_EQ(CacheFontGlyphs(font + 1, 1, &a), nullptr);
    MutableDrawSettings().screenLocked = 1;
    EXPECT_EQ(CacheFontGlyphs(font, 1, &a), nullptr);
    MutableDrawSettings().screenLocked = 0;
    EXPECT_NE(CacheFontGlyphs(font, 1, &a), nullptr);
}

TEST_F(GlyphCacheTest, GlyphsTallerThanTheirCellAreCutToIt) {
    // A narrow face at a large size: the cell follows the widest advance, "|" is much taller.
    for (int type : {0, 1, 2, 3}) {
        const int font = CreateFontToHandle("DejaVu Sans Mono", 48, 4, type, 1, 2, 0, -1, -1);
        FontRecord* f = Record(font);
        ASSERT_TRUE(f);
        int count = 0;
        Decode(font, "|", -1, &count);
        const FontCacheChar* bar = f->lookup['|'].slot;
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->height, f->cellSize) << type;
        EXPECT_LE(bar->width, f->cellSize);
        MEMIMG img{};
        ASSERT_EQ(InitMemImg(&img, 64, 64, -1, 0, kMemImgXrgb, 0, 1, 0), 0);
        const Rect clip{0, 0, 64, 64};
        {
            Locked lock;
            EXPECT_GT(
                RenderFontString(1, 0, 0, 0, 1, 1, "|", 0xFFFFFF, &img, &clip, 1, font, 0, -1, 1, nullptr),
                0);
        }
        FreeMemImg(&img);
        DeleteFontHandle(font);
    }
}

// Every glyph of a text, per type and edge size: the cell's values over the glyph box match
// the rules applied to FreeType's rendering, and the slot's offsets and advance match.
TEST_F(GlyphCacheTest, CellsHoldFreeTypesGlyphsWithTheLevelAndEdgeRules) {
    const char* text = "日本語のテキストABCgj";
    const std::vector<uint32_t> unicode = fonttest::CodePoints(text);
    struct Case {
        int type, edge;
    };
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{1, 2}, Case{1, 3}, Case{2, 1}, Case{3, 1}, Case{3, 2},
                   Case{3, 4}, Case{1, 5}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " edge " << c.edge);
        const int font = MakeFont(c.type, c.edge, 1, 18);
        FontRecord* f = Record(font);
        ASSERT_TRUE(f);
        ASSERT_EQ(f->type, c.type);
        plat::font::TextMetrics tm;
        plat::font::GetTextMetrics(f->platformFont, &tm);
        fonttest::FreeTypeReference ref(plat::font::GetFontSource(f->platformFont));
        const int e = (c.type & 1) ? c.edge : 0;
        int count = 0;
        const auto chars = Decode(font, text, -1, &count);
        ASSERT_EQ(count, int(unicode.size()));
        for (size_t k = 0; k < chars.size(); ++k) {
            const fonttest::RefGlyph g = ref.Render(unicode[k], c.type & 2, tm.ascent);
            const FontCacheChar* slot = f->lookup[GlyphCode(chars[k])].slot;
            ASSERT_TRUE(slot);
            EXPECT_EQ(slot->xOffset, g.left);
            EXPECT_EQ(slot->yOffset, g.top);
            EXPECT_EQ(slot->advance, g.advance + 2 * e);
            ASSERT_EQ(slot->width, g.w + 2 * e);
            ASSERT_EQ(slot->height, g.h + 2 * e);
            const std::vector<int> want = fonttest::CacheValues(g, c.type, e);
            const uint8_t* cell =
                f->memCachePixels + ptrdiff_t(slot->slotIndex) * f->cellSize * f->memCachePitch;
            for (int y = 0; y < f->cellSize; ++y)
                for (int x = 0; x < f->cellSize; ++x) {
                    const uint8_t* row = cell + y * f->memCachePitch;
                    const int got = f->memCacheDepth == 1 ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x];
                    const bool inBox = x < slot->width && y < slot->height;
                    ASSERT_EQ(got, inBox ? want[size_t(y * slot->width + x)] : 0)
                        << "char " << k << " at " << x << "," << y;
                }
        }
        DeleteFontHandle(font);
    }
}

}  // namespace

}  // namespace glyph_cache_test
