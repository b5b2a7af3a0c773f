// Font handles: the 40-slot table with its limit line, handle checks after deletion and reuse,
// defaults and derived sizes, refused arguments, the creation fallbacks, delete flags, and a
// thousand creations and deletions that leave nothing allocated.
#include <gtest/gtest.h>

#include "base/memory.h"
#include "font_test_support.h"
#include "graphics/surfaces_2d.h"
#include "platform/font.h"

namespace {

using fonttest::StartedFontTest;
using FontHandleTest = StartedFontTest;

// The fonts that start-up makes (the default font, the console's) leave the table.
void EmptyFontTable() {
    ASSERT_EQ(ResetFontSystem(), 0);
    ASSERT_EQ(DeleteFontHandle(QueryDefaultFontHandle()), 0);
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
    for (Case c : {Case{nullptr, 0, -1, -1, -1, -1, -1, -1}, Case{nullptr, -2, -1, -1, -1, -1, -1, -1},
                   Case{nullptr, 16, 11, -1, -1, -1, -1, -1}, Case{nullptr, 16, -1, 4, -1, -1, -1, -1},
                   Case{nullptr, 16, -1, -2, -1, -1, -1, -1}, Case{nullptr, 16, -1, 0, 3, -1, -1, -1},
                   Case{nullptr, 16, -1, 0, 0, -2, -1, -1}, Case{nullptr, 16, -1, 0, 0, 1, 40, -1},
                   Case{nullptr, 16, -1, 0, 0, 1, -1, 2048}, Case{longFace.c_str(), 16, -1, 0, 0, 1, -1, -1}})
        EXPECT_EQ(
            CreateFontToHandle(c.face, c.size, c.thickness, c.type, c.charset, c.edge, 0, c.slot, c.check),
            -1)
            << c.size << " " << c.thickness << " " << c.type << " " << c.charset << " " << c.edge << " "
            << c.slot << " " << c.check;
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
