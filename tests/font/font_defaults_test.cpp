// The default font and the font system's life: refreshing the default font when its settings
// change, the reset, the re-creation after a display loss and across a screen-mode change,
// the handle queries and the list of installed faces.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "font/font_defaults.h"
#include "font_test_support.h"

namespace {

// Checks how the default font and the handle table behave as settings, the display and the screen
// mode change. Each test starts from the base fixture's initialised library, changes something
// through a setter, a reset or a restore, then queries the default handle again and compares it
// with the one kept from before. Settings and fonts are global state shared between tests, so the
// base TearDown deletes the fonts and puts the settings back. Fields that no public query is used
// for here are read from the record itself.
class FontDefaultsTest : public fonttest::StartedFontTest {
  protected:
    // A handle without a record gives -99, which matches none of the spacings expected here (0, 3
    // and 5), so a lost font fails the comparison instead of dereferencing null.
    static int Spacing(int font) {
        const FontRecord* f = Record(font);
        return f ? f->spacing : -99;
    }
};

TEST_F(FontDefaultsTest, TheGraphicsStartMakesTheDefaultFontAndSettersMakeItAgainOnlyWhenItDiffers) {
    const int first = QueryDefaultFontHandle();
    ASSERT_EQ(IsFontHandleValid(first), 1);
    EXPECT_EQ(GetDefaultFontSize(), 16);
    EXPECT_EQ(QueryDefaultFontHandle(), first);  // nothing differs: kept
    // Starts non-empty, so the empty name read back proves that the call wrote the buffer.
    char face[256] = "x";
    int size = 0, thickness = 0;
    ASSERT_EQ(GetFontHandleInfo(face, &size, &thickness, first), 0);
    EXPECT_STREQ(face, "");
    EXPECT_EQ(thickness, 6);

    EXPECT_EQ(SetDefaultFontSpacing(3), 0);
    EXPECT_EQ(SetDefaultFontSize(20), 0);
    const int second = QueryDefaultFontHandle();
    EXPECT_NE(second, first);
    // Making the default font again ends the old handle, so code that stored it has to query
    // again.
    EXPECT_EQ(IsFontHandleValid(first), 0);
    EXPECT_EQ(GetDefaultFontSize(), 20);
    EXPECT_EQ(QueryDefaultFontHandle(), second);
    EXPECT_EQ(Spacing(second), 3);  // the stored spacing goes to the new font

    EXPECT_EQ(SetDefaultFontThickness(-1), 0);  // 6 already: no change
    EXPECT_EQ(QueryDefaultFontHandle(), second);
    EXPECT_EQ(SetDefaultFontType(1), 0);
    EXPECT_NE(QueryDefaultFontHandle(), second);
    EXPECT_EQ(Record(QueryDefaultFontHandle())->type, 1);

    const std::string tooLong(128, 'a');
    EXPECT_EQ(SetDefaultFontFace(tooLong.c_str(), 1), -1);
    // The length limit lies between 127 bytes, accepted, and 128, refused. The charset -1 passed
    // here reads back as index 1.
    EXPECT_EQ(SetDefaultFontFace(std::string(127, 'a').c_str(), -1), 0);
    EXPECT_EQ(Record(QueryDefaultFontHandle())->charsetIndex, 1);
}

TEST_F(FontDefaultsTest, TheCacheSettingsApplyToFontsMadeLater) {
    EXPECT_EQ(GetFontCacheTextureUse(), 1);
    EXPECT_EQ(SetFontCacheTextureUse(0), 0);
    EXPECT_EQ(GetFontCacheTextureUse(), 0);
    // Both setters drive the one value that GetFontCacheTextureUse returns.
    EXPECT_EQ(SetFontCacheInTexture(1), 0);
    EXPECT_EQ(GetFontCacheTextureUse(), 1);
    EXPECT_EQ(SetFontCacheCharCount(30), 0);
    EXPECT_EQ(GetFontCacheCharCount(), 30);
    const int font = CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(Record(font)->slotCount, 30);
    // The setting is 1 at this point, yet the font reports 0: the setting and the per-font query
    // are separate answers.
    EXPECT_EQ(CheckFontCacheInTexture(font), 0);
    EXPECT_NE(Record(QueryDefaultFontHandle())->slotCount, 30);  // made before
}

TEST_F(FontDefaultsTest, TheResetLeavesOnlyTheDefaultFontWithItsOldFaceAndSize) {
    ASSERT_EQ(SetDefaultFontSize(22), 0);
    ASSERT_EQ(SetDefaultFontSpacing(4), 0);
    const int other = CreateFontToHandle(nullptr, 14, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_EQ(IsFontHandleValid(other), 1);
    ASSERT_EQ(ResetFontSystem(), 0);
    EXPECT_EQ(IsFontHandleValid(other), 0);
    const int font = QueryDefaultFontHandle();
    ASSERT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(GetFontHandleSize(font), 22);
    EXPECT_EQ(Spacing(font), 0);
    int live = 0;
    // Counts occupied slots rather than testing known handles, so a leftover font whose handle the
    // test never saw is found too.
    for (int slot = 0; slot < kFontHandleMax; ++slot) live += FontInSlot(slot) != nullptr;
    EXPECT_EQ(live, 1);
    EXPECT_EQ(GetDefaultFontSize(), 22);  // spacing is not compared: the font is kept
    EXPECT_EQ(QueryDefaultFontHandle(), font);
    const auto log = lifetest::ReadLog();
    EXPECT_GE(lifetest::FindLine(log, "フォントの初期化を行います"), 0);
    EXPECT_GE(lifetest::FindLine(log, "フォントの初期化は正常に終了しました"), 0);
}

TEST_F(FontDefaultsTest, AfterADisplayLossEveryFontKeepsItsHandleAndSpacingAndStillMeasures) {
    const int a = CreateFontToHandle(nullptr, 18, 4, 1, 1, 2, 0, -1, -1);
    // The 7 asks for a fixed slot, and the low 16 bits of a handle are its slot number.
    const int b = CreateFontToHandle(nullptr, 12, -1, 2, -1, -1, 0, 7, -1);
    ASSERT_EQ(SetFontHandleSpacing(5, a), 0);
    // Measured before the loss and with the spacing already set, so the later comparison covers
    // the same text under the same settings.
    const int widthA = GetStringWidthWithFont("日本語 ABC", -1, a, 0);
    const int widthB = GetStringWidthWithFont("xyz", -1, b, 0);
    ASSERT_GT(widthA, 0);
    ASSERT_EQ(RestoreGraphSystem(), 0);
    for (int font : {a, b, QueryDefaultFontHandle()}) EXPECT_EQ(IsFontHandleValid(font), 1) << font;
    EXPECT_EQ(Spacing(a), 5);
    EXPECT_EQ(Record(a)->edgeSize, 2);
    EXPECT_EQ(b & 0xFFFF, 7);
    EXPECT_EQ(GetStringWidthWithFont("日本語 ABC", -1, a, 0), widthA);
    EXPECT_EQ(GetStringWidthWithFont("xyz", -1, b, 0), widthB);
    EXPECT_EQ(DrawStringWithFontHandle(3, 3, "ok", 0xFFFFFF, a, 0, 0), 0);
}

TEST_F(FontDefaultsTest, AScreenModeChangeKeepsTheDefaultFontsSizeAndDeletesTheOthers) {
    ASSERT_EQ(SetDefaultFontSize(24), 0);
    ASSERT_EQ(SetDefaultFontThickness(3), 0);
    const int other = CreateFontToHandle(nullptr, 14, -1, 0, -1, -1, 0, -1, -1);
    ASSERT_EQ(ChangeScreenMode(400, 300, 32, 60), 0);
    // Unlike the display restore, a mode change ends other fonts' handles, and their owners must
    // create them again.
    EXPECT_EQ(IsFontHandleValid(other), 0);
    EXPECT_EQ(GetDefaultFontSize(), 24);
    int thickness = 0;
    // Null is accepted for the outputs that are not wanted.
    ASSERT_EQ(GetFontHandleInfo(nullptr, nullptr, &thickness, QueryDefaultFontHandle()), 0);
    EXPECT_EQ(thickness, 3);
}

TEST_F(FontDefaultsTest, HandleQueriesRefuseBadHandles) {
    const int font = CreateFontToHandle(nullptr, 15, 2, 0, -1, -1, 0, -1, -1);
    EXPECT_EQ(GetFontHandleSize(font), 15);
    EXPECT_EQ(GetFontHandleCellSize(font), Record(font)->cellSize);
    // Cell sizes round up to a multiple of 8: a width of 17 including edges gives (17 + 7) / 8 * 8
    // = 24.
    EXPECT_EQ(GetFontHandleCellSize(font) % 8, 0);
    char face[256];
    std::strcpy(face, "untouched");
    int size = -5, thickness = -5;
    // Adding 0x10000 keeps the slot but changes the check number held from bit 16 up, as in a
    // stale handle. 0x20000027 names slot 39, the last of the 40.
    for (int bad : {-1, 0, font + 0x10000, 0x20000027}) {
        EXPECT_EQ(GetFontHandleSize(bad), -1);
        EXPECT_EQ(GetFontHandleCellSize(bad), -1);
        EXPECT_EQ(CheckFontCacheInTexture(bad), -1);
        EXPECT_EQ(SetFontHandleSpacing(3, bad), -1);
        EXPECT_EQ(GetFontHandleInfo(face, &size, &thickness, bad), -1);
    }
    EXPECT_STREQ(face, "untouched");
    EXPECT_EQ(size, -5);
    EXPECT_EQ(GetDefaultFontCellSize(), Record(QueryDefaultFontHandle())->cellSize);
}

std::vector<std::string> Names(int maximum, int filter) {
    // Names lie in fixed 64-byte entries, with room for 4096 of them. A maximum of 0 sets no
    // limit, so the installed faces must fit.
    std::vector<char> buffer(64 * 4096);
    const int n = ListFontFaceNames(buffer.data(), maximum, filter);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(&buffer[size_t(i) * 64]);
    return out;
}

TEST_F(FontDefaultsTest, TheFaceListHoldsEveryFamilyOnceAndTheJapaneseFilterOnlyJapaneseFaces) {
    const auto all = Names(0, 0);
    const auto japanese = Names(0, 1);
    const std::set<std::string> allSet(all.begin(), all.end()), jaSet(japanese.begin(), japanese.end());
    // A set drops repeats, so equal sizes mean that no name was listed twice.
    EXPECT_EQ(allSet.size(), all.size());
    EXPECT_EQ(jaSet.size(), japanese.size());
    EXPECT_EQ(jaSet.count("IPAゴシック"), 1u);
    EXPECT_EQ(allSet.count("IPAゴシック"), 1u);
    EXPECT_EQ(allSet.count("IPAGothic"), 0u);  // the Japanese name stands for the family
    EXPECT_EQ(allSet.count("DejaVu Sans"), 1u);
    EXPECT_EQ(jaSet.count("DejaVu Sans"), 0u);
    for (const std::string& name : japanese) EXPECT_EQ(allSet.count(name), 1u) << name;
    EXPECT_LT(japanese.size(), all.size());

    // A null buffer just counts, and the count still obeys the maximum and the filter.
    EXPECT_EQ(ListFontFaceNames(nullptr, 0, 0), int(all.size()));
    EXPECT_EQ(ListFontFaceNames(nullptr, 0, 1), int(japanese.size()));
    EXPECT_EQ(ListFontFaceNames(nullptr, 0, 2), 0);
    const auto three = Names(3, 0);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three, std::vector<std::string>(all.begin(), all.begin() + 3));
    // Needs at least three Japanese faces installed, since the maximum caps the count but cannot
    // raise it.
    EXPECT_EQ(ListFontFaceNames(nullptr, 3, 1), 3);
}

}  // namespace
