// Font handles: the 40-slot table with its limit line, handle checks after deletion and reuse,
// defaults and derived sizes, refused arguments, the creation fallbacks, delete flags, and a
// thousand creations and deletions that leave nothing allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/memory.h"
#include "font_test_support.h"
#include "graphics/surfaces_2d.h"
#include "platform/font/font.h"

namespace {

using fonttest::StartedFontTest;
using FontHandleTest = StartedFontTest;

// The fonts that start-up makes (the default font, the console's) leave the table.
void EmptyFontTable() {
    ASSERT_EQ(ResetFontSystem(), 0);
    ASSERT_EQ(DeleteFontHandle(QueryDefaultFontHandle()), 0);
}

std::string LogText() {
    std::ifstream in("Log.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int MakeFont(int size = 16, int type = 0, int edge = -1) {
    return CreateFontToHandle(nullptr, size, 4, type, 1, edge, 0, -1, -1);
}

TEST_F(FontHandleTest, FortyFontsFitTheFortyFirstFailsAndFreedSlotsAreReusedLowestFirst) {
    EmptyFontTable();
    std::vector<int> handles;
    for (int i = 0; i < kFontHandleMax; ++i) {
        handles.push_back(MakeFont());
        ASSERT_NE(handles.back(), -1);
        EXPECT_EQ(handles.back() & 0xFFFF, i);
        EXPECT_EQ(handles.back() & 0x78000000, kFontHandleTag);
    }
    EXPECT_EQ(MakeFont(), -1);
    EXPECT_NE(lifetest::FindLine(lifetest::ReadLog(), "作成できるフォントハンドル数 40 の限界を超えました"),
              -1);

    EXPECT_EQ(DeleteFontHandle(handles[7]), 0);
    EXPECT_EQ(DeleteFontHandle(handles[3]), 0);
    const int again = MakeFont();
    EXPECT_EQ(again & 0xFFFF, 3);
    // The old handle of slot 3 names no font, though its slot is taken again.
    EXPECT_EQ(IsFontHandleValid(handles[3]), 0);
    EXPECT_EQ(DeleteFontHandle(handles[3]), -1);
    EXPECT_EQ(IsFontHandleValid(again), 1);
    for (int bad : {-1, 0, 0x10000003, again | 0x40000000, (again & ~0xFFFF) | 40, again ^ 0x10000})
        EXPECT_EQ(IsFontHandleValid(bad), 0) << std::hex << bad;
}

TEST_F(FontHandleTest, DefaultsEdgesAndDerivedSizes) {
    const int plain = CreateFontToHandle(nullptr, -1, -1, -1, -1, -1, 0, -1, -1);
    FontRecord* f = Record(plain);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size, 16);
    EXPECT_EQ(f->thickness, 6);
    EXPECT_EQ(f->type, 0);
    EXPECT_EQ(f->edgeSize, 1);
    EXPECT_EQ(f->charsetIndex, 1);
    EXPECT_STREQ(f->face, "");
    EXPECT_EQ(f->textureCache, 0);
    EXPECT_GE(f->drawSurface, 0);
    EXPECT_EQ(f->memCacheDepth, 1);

    // An edge size above 1 turns the edge on; cells round up to 8, line heights to even.
    for (int size : {15, 16, 21}) {
        const int edged = MakeFont(size, 0, 3);
        FontRecord* e = Record(edged);
        ASSERT_TRUE(e);
        plat::font::TextMetrics tm;
        plat::font::GetTextMetrics(e->platformFont, &tm);
        EXPECT_EQ(e->type, 1);
        EXPECT_EQ(e->cellSize, (tm.maxCharWidth + 6 + 7) / 8 * 8);
        EXPECT_EQ(e->lineHeight, (size + 6 + 1) / 2 * 2);
        EXPECT_EQ(e->memCacheDepth, 8);
        EXPECT_EQ(e->memCachePitch, e->cellSize);
    }
}

TEST_F(FontHandleTest, TheMemoryCacheHoldsAboutAFixedAreaOfCellsOrTheCountAsked) {
    struct Case {
        int count, size;
    };
    for (Case c : {Case{0, 16}, Case{0, 120}, Case{0, 300}, Case{100, 16}, Case{5000, 16}}) {
        FontSettings().cacheCharCount = c.count;
        const int font = MakeFont(c.size);
        FontRecord* f = Record(font);
        ASSERT_TRUE(f) << c.count << " " << c.size;
        const int want = c.count
                             ? std::min(c.count, kFontSlotMax)
                             : std::min(std::max(0x50000 / (f->cellSize * f->cellSize), 20), kFontSlotMax);
        EXPECT_EQ(f->slotCount, want);
        EXPECT_EQ(f->slotsPerColumn, want);
        EXPECT_EQ(f->cacheHeight, want * f->cellSize);
        EXPECT_EQ(f->slots[want].slotIndex, -1);
        EXPECT_EQ(f->slots[want - 1].slotIndex, want - 1);
        DeleteFontHandle(font);
    }
    FontSettings().cacheCharCount = -1;
    EXPECT_EQ(MakeFont(), -1);
}

TEST_F(FontHandleTest, ArgumentsOutsideTheirRangesAreRefused) {
    std::string longFace(300, 'a');
    struct Case {
        const char* face;
        int size, thickness, type, charset, edge, slot, check;
    };
    for (Case c : {Case{nullptr, 16, -1, 4, -1, -1, -1, -1}, Case{nullptr, 16, -1, -2, -1, -1, -1, -1},
                   Case{nullptr, 16, -1, 0, 3, -1, -1, -1}, Case{nullptr, 16, -1, 0, 0, -2, -1, -1},
                   Case{nullptr, 16, -1, 0, 0, 1, 40, -1}, Case{nullptr, 16, -1, 0, 0, 1, -1, 2048},
                   Case{longFace.c_str(), 16, -1, 0, 0, 1, -1, -1}})
        EXPECT_EQ(
            CreateFontToHandle(c.face, c.size, c.thickness, c.type, c.charset, c.edge, 0, c.slot, c.check),
            -1)
            << c.size << " " << c.thickness << " " << c.type << " " << c.charset << " " << c.edge << " "
            << c.slot << " " << c.check;
}

TEST_F(FontHandleTest, SizeZeroIsTheDefaultANegativeSizeACharacterHeightAndAnyThicknessIsMade) {
    // "あ" is one em wide in the Japanese faces: a character height of 20 makes it 20 pixels.
    const char* wide = "あ";
    struct Case {
        int size, thickness;
        int storedSize, wideWidth;  // wideWidth 0: not checked
    };
    const Case cases[] = {
        {0, -1, 16, 0}, {-20, 4, -20, 20}, {-2, 4, -2, 2}, {16, 11, 16, 0}, {16, 40, 16, 0}, {16, -7, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.thickness);
        const int font = CreateFontToHandle(nullptr, c.size, c.thickness, 2, 1, -1, 0, -1, -1);
        ASSERT_NE(font, -1);
        int size = 0, thickness = 0;
        char face[256];
        ASSERT_EQ(GetFontHandleInfo(face, &size, &thickness, font), 0);
        EXPECT_EQ(size, c.storedSize);
        EXPECT_EQ(thickness, c.thickness == -1 ? 6 : c.thickness);
        const int width = GetStringWidthWithFont(wide, -1, font, 0);
        EXPECT_GT(width, 0);
        if (c.wideWidth) {
            EXPECT_EQ(width, c.wideWidth);
        }
        EXPECT_EQ(DrawStringWithFontHandle(4, 4, wide, 0xFFFFFF, font, 0, 0), 0);
        DeleteFontHandle(font);
    }
    // A character height makes a taller cell than the same cell height does.
    const int byCell = CreateFontToHandle(nullptr, 20, 4, 0, 1, -1, 0, -1, -1);
    const int byCharacter = CreateFontToHandle(nullptr, -20, 4, 0, 1, -1, 0, -1, -1);
    EXPECT_GT(GetStringWidthWithFont(wide, -1, byCharacter, 0), GetStringWidthWithFont(wide, -1, byCell, 0));

    // The default font keeps being made at size 0, at the default size.
    EXPECT_EQ(SetDefaultFontSize(0), 0);
    EXPECT_EQ(GetDefaultFontSize(), 16);
    const int defaultFont = QueryDefaultFontHandle();
    EXPECT_EQ(IsFontHandleValid(defaultFont), 1);
    EXPECT_GT(GetStringWidthWithDefaultFont(wide, -1, 0), 0);
    EXPECT_EQ(DrawStringWithDefaultFont(0, 0, wide, 0xFFFFFF, 0), 0);
    EXPECT_EQ(QueryDefaultFontHandle(), defaultFont);  // the settings match the font: not made again
}

TEST_F(FontHandleTest, AFontWhoseCacheCannotBeMadeIsRefusedAndALargeOneDraws) {
    // A cache of 43 GB, and a cell past what a glyph slot can hold even in a one-glyph cache.
    struct Case {
        int size, type, cacheCount;
    };
    for (const Case& c : {Case{50000, 0, 0}, Case{50000, 3, 0}, Case{40000, 0, 1}, Case{-40000, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.type << " " << c.cacheCount);
        ASSERT_EQ(SetFontCacheCharCount(c.cacheCount), 0);
        const size_t before = LogText().size();
        const int blocks = GetAllocCount();
        EXPECT_EQ(CreateFontToHandle(nullptr, c.size, -1, c.type, 1, -1, 0, -1, -1), -1);
        EXPECT_EQ(GetAllocCount(), blocks);
        EXPECT_NE(
            LogText().find("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle", before),
            std::string::npos);
    }
    ASSERT_EQ(SetFontCacheCharCount(0), 0);
    // A large font that can be cached measures and draws its glyphs whole.
    const int large = CreateFontToHandle(nullptr, 1200, -1, 3, 1, 2, 0, -1, -1);
    ASSERT_NE(large, -1);
    const int width = GetStringWidthWithFont("あA", -1, large, 0);
    EXPECT_GT(width, 1200);
    EXPECT_LT(width, 3000);
    EXPECT_EQ(DrawStringWithFontHandle(-600, -600, "あA", 0xFFFFFF, large, 0xFF0000, 0), 0);
    EXPECT_EQ(DrawVerticalStringWithFontHandle(0, -600, "あ", 0xFFFFFF, large, 0xFF0000), 0);
}

TEST_F(FontHandleTest, TheRecordIsReadAsACopyOfItsValues) {
    const int font = CreateFontToHandle("ＭＳ 明朝", 20, 3, 2, 1, 3, 1, -1, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(SetFontHandleSpacing(2, font), 0);
    FontRecordInfo info;
    std::memset(&info, 0x7F, sizeof info);
    ASSERT_EQ(GetFontRecord(font, &info), 0);
    EXPECT_EQ(info.check, (font >> 16) & 0x7FF);
    EXPECT_STREQ(info.face, "ＭＳ 明朝");
    EXPECT_EQ(info.size, 20);
    EXPECT_EQ(info.thickness, 3);
    EXPECT_EQ(info.type, 3);  // the edge size turned the edge on
    EXPECT_EQ(info.charsetIndex, 1);
    EXPECT_EQ(info.edgeSize, 3);
    EXPECT_EQ(info.italic, 1);
    EXPECT_EQ(info.spacing, 2);
    EXPECT_EQ(info.cellSize, GetFontHandleCellSize(font));
    EXPECT_EQ(info.lineHeight % 2, 0);
    EXPECT_GE(info.lineHeight, 20 + 6);
    EXPECT_EQ(info.textureCache, 0);
    EXPECT_EQ(info.memCacheDepth, 8);
    EXPECT_EQ(info.cacheWidth, info.cellSize);
    EXPECT_EQ(info.cacheHeight, info.slotCount * info.cellSize);
    // Writing into the copy changes nothing of the font.
    info.size = 99;
    EXPECT_EQ(GetFontHandleSize(font), 20);

    EXPECT_EQ(GetFontRecord(font, nullptr), -1);
    EXPECT_EQ(GetFontRecord(font + 1, &info), -1);
    DeleteFontHandle(font);
    EXPECT_EQ(GetFontRecord(font, &info), -1);
}

TEST_F(FontHandleTest, AGivenSlotAndCheckMakeTheSameHandleAgain) {
    const int font = MakeFont();
    const int slot = font & 0xFFFF, check = (font >> 16) & 0x7FF;
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, slot, -1), -1);  // taken
    DeleteFontHandle(font);
    EXPECT_EQ(CreateFontToHandle(nullptr, 16, 4, 0, 1, 1, 0, slot, check), font);
}

TEST_F(FontHandleTest, PlatformFailuresFallBackThenFailWithTheirLines) {
    EmptyFontTable();
    // A named face: three tries, then the named-face line.
    plat::font::FailNextFontCreations(2);
    EXPECT_NE(CreateFontToHandle("ＭＳ 明朝", 16, 4, 0, 1, 1, 0, -1, -1), -1);
    plat::font::FailNextFontCreations(3);
    EXPECT_EQ(CreateFontToHandle("ＭＳ 明朝", 16, 4, 0, 1, 1, 0, -1, -1), -1);
    // The default face: three tries, then its own line.
    plat::font::FailNextFontCreations(2);
    EXPECT_NE(MakeFont(), -1);
    plat::font::FailNextFontCreations(3);
    EXPECT_EQ(MakeFont(), -1);
    const auto log = lifetest::ReadLog();
    EXPECT_NE(lifetest::FindLine(log, "指定のフォントの作成に失敗しました"), -1);
    EXPECT_NE(lifetest::FindLine(log, "フォントの作成に失敗しました"), -1);
    // The failed records left their slots free: the next font takes slot 2.
    EXPECT_EQ(MakeFont() & 0xFFFF, 2);
}

TEST_F(FontHandleTest, AFaceNotInstalledFallsBackWithALineNamingTheFaceAskedForAndTheOneUsed) {
    const std::string lead = "フォント NoSuchFace が見つからないため ", tail = " で代用します";
    ASSERT_NE(CreateFontToHandle("NoSuchFace", 16, 4, 0, 1, 1, 0, -1, -1), -1);
    std::string log = LogText();
    const size_t at = log.find(lead);
    ASSERT_NE(at, std::string::npos);
    const size_t end = log.find(tail, at);
    ASSERT_NE(end, std::string::npos);
    const std::string standIn = log.substr(at + lead.size(), end - at - lead.size());
    EXPECT_FALSE(standIn.empty());
    EXPECT_EQ(standIn.find('\n'), std::string::npos);
    // The stand-in by its own name, an installed face and a usual Japanese face name that maps
    // to an installed one are what they were asked for: no such line.
    const size_t before = log.size();
    for (const char* face : {standIn.c_str(), "DejaVu Sans", "ＭＳ 明朝"}) {
        SCOPED_TRACE(face);
        const int font = CreateFontToHandle(face, 16, 4, 0, 1, 1, 0, -1, -1);
        EXPECT_NE(font, -1);
        DeleteFontHandle(font);
    }
    EXPECT_EQ(LogText().find("が見つからないため", before), std::string::npos);
}

TEST_F(FontHandleTest, DeleteFlagsAreSetWhenTheFontGoes) {
    const int font = MakeFont();
    int flag = 7;
    EXPECT_EQ(SetFontDeleteFlagPointer(font, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(SetFontDeleteFlagPointer(font + 1, &flag), -1);
    const int surfaces = GetSurface2DCount();
    DeleteFontHandle(font);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(GetSurface2DCount(), surfaces - 1);  // its drawing surface went with it
}

TEST_F(FontHandleTest, AThousandCreationsAndDeletionsLeaveNothingAllocated) {
    const int blocks = GetAllocCount(), bytes = GetAllocTotalSize();
    for (int i = 0; i < 1000; ++i) {
        const int font = MakeFont(12 + i % 8, i % 4);
        ASSERT_NE(font, -1) << i;
        ASSERT_EQ(DeleteFontHandle(font), 0);
    }
    EXPECT_EQ(GetAllocCount(), blocks);
    EXPECT_EQ(GetAllocTotalSize(), bytes);
}

}  // namespace
