// The on-screen console's line store on a started 320 x 240 screen (15 visible lines): breaks
// at the screen width by measured widths and at the line's room, double-byte characters kept
// whole, dropped control bytes, scrolling, the console font made again after the font system
// deleted it, and the lines drawn over the frame while the flag is set.
#include <gtest/gtest.h>

#include <string>

#include "console/screen_console.h"
#include "font/font_defaults.h"
#include "base/library_lock.h"
#include "screen/small_screen_fixture.h"

namespace {

class ScreenConsoleTest : public SmallWindowedScreenTest {
  protected:
    void SetUp() override {
        SmallWindowedScreenTest::SetUp();
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    static std::string Line(int i) {
        EnterLibraryLock();
        std::string s = ScreenConsoleLine(i);
        LeaveLibraryLock();
        return s;
    }
    static int Width(const std::string& text) {
        const int font = CreateFontToHandle(nullptr, 16, 4, 1, -1, -1, 0, -1, -1);
        const int w = GetStringWidthWithFont(text.c_str(), -1, font, 0);
        DeleteFontHandle(font);
        return w;
    }
};

TEST_F(ScreenConsoleTest, TextsBecomeLinesAsTheRulesSay) {
    struct Case {
        const char* printed;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"A?B", {"AB"}},        {"a\tb", {"a    b"}}, {"one\r\ntwo", {"one", "two"}},
        {"x\a\b\v\fy", {"xy"}}, {"100%%", {"100%"}},  {"日本\n語", {"日本", "語"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        ASSERT_EQ(ClearScreenConsole(), 0);
        EXPECT_EQ(GetScreenConsoleFlag(), 0);
        ASSERT_EQ(PrintToScreenConsole(c.printed), 0);
        EXPECT_EQ(GetScreenConsoleFlag(), 1);
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Line(int(i)), c.lines[i]);
        EXPECT_EQ(Line(int(c.lines.size())), "");
    }
}

TEST_F(ScreenConsoleTest, LinesBreakAtTheScreenWidthAndAtTheirRoomWithoutSplittingACharacter) {
    // Measured widths: a line holds the characters whose widths stay below 320.
    const int w = Width("M");
    ASSERT_GT(w, 0);
    ClearScreenConsole();
    PrintToScreenConsole("%s", std::string(100, 'M').c_str());
    const int fit = (320 - 1) / w;
    EXPECT_EQ(Line(0), std::string(size_t(fit), 'M'));
    size_t total = 0;
    for (int i = 0; i < 5; ++i) total += Line(i).size();
    EXPECT_EQ(total, 100u);

    // Double-byte characters go whole onto the next line.
    ClearScreenConsole();
    std::string kanji;
    for (int i = 0; i < 40; ++i) kanji += "漢";
    PrintToScreenConsole("%s", kanji.c_str());
    const int kw = Width("漢");
    EXPECT_EQ(Line(0).size() % 2, 0u);
    EXPECT_EQ(int(Line(0).size()) / 2, (320 - 1) / kw);
    total = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Line(i).size() % 2, 0u);
        total += Line(i).size();
    }
    EXPECT_EQ(total, kanji.size());

    // Narrow characters fill a line's 254 bytes first.
    ClearScreenConsole();
    const std::string dots(300, '.');
    if (Width(".") * 254 < 320) {
        PrintToScreenConsole("%s", dots.c_str());
        EXPECT_EQ(Line(0).size(), 254u);
    }
    // A lone lead byte at the end is put alone, never stepping over the end.
    ClearScreenConsole();
    PrintToScreenConsole("ab\x88");
    EXPECT_EQ(Line(0), "ab\x88");
}

TEST_F(ScreenConsoleTest, NewLinesScrollWhenTheVisibleLinesAreFull) {
    ClearScreenConsole();
    for (int i = 0; i < 16; ++i) PrintToScreenConsole("%d\n", i);  // 15 lines are visible
    EXPECT_EQ(Line(0), "2");
    EXPECT_EQ(Line(13), "15");
    EXPECT_EQ(Line(14), "");
    EXPECT_EQ(ScreenConsoleCurrentLine(), 14);
    // Formatting is bounded: a long expansion is cut, never overflowing.
    PrintToScreenConsole("%s", std::string(5000, 'z').c_str());
}

TEST_F(ScreenConsoleTest, TheConsoleFontIsMadeAgainAfterTheFontSystemDeletedIt) {
    ClearScreenConsole();
    PrintToScreenConsole("before");
    ASSERT_EQ(ResetFontSystem(), 0);  // every font goes, the console's too
    PrintToScreenConsole("\nafter");
    EXPECT_EQ(Line(1), "after");
    EXPECT_GT(ScreenConsoleLineWidth(), 0);  // measured with a font made again
    EnterLibraryLock();
    EXPECT_EQ(DrawScreenConsole(), 0);
    LeaveLibraryLock();
}

}  // namespace
