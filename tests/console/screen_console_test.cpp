// The on-screen console's line store on a started 320 x 240 screen (15 visible lines): breaks
// at the screen width by measured widths and at the line's room, double-byte characters kept
// whole, dropped control bytes, scrolling, the console font made again after the font system
// deleted it, and the lines drawn over the frame while the flag is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// The console at the flip while a program draws its frame into a graph: the text goes onto the
// back buffer, which is shown, and the graph, the draw target, its area and the camera stay the
// program's, on each road the screen can take.
struct Road {
    const char* name;
    int bits;
    int software;
};

class ScreenConsoleOverGraphTest : public SmallWindowedScreenTest, public testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        SmallWindowedScreenTest::SetUp();
        ASSERT_EQ(ChangeScreenMode(320, 240, GetParam().bits, 60), 0);
        SetSoftwareRenderFlag(GetParam().software);
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    // The target's pixels, row by row, each as its bytes.
    static std::vector<uint8_t> Pixels(int target) {
        int pitch = 0, width = 0, height = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        EXPECT_EQ(GetGraphWidthHeight(target, &width, &height), 0);
        EXPECT_EQ(LockGraphPixels(target, &pitch, &pixels, &format), 0);
        std::vector<uint8_t> out;
        if (!pixels || !format) return out;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch;
            out.insert(out.end(), row, row + width * format->bytesPerPixel);
        }
        UnlockGraphPixels(target);
        return out;
    }
    // Pixels of the back buffer's first console line that are neither of the frame's colour.
    static int ConsolePixelsOnBack(const std::vector<uint8_t>& frame) {
        const std::vector<uint8_t> back = Pixels(-2);
        const size_t bytes = std::min(back.size(), frame.size()) / 240 * 16;  // the first 16 rows
        int changed = 0;
        for (size_t i = 0; i < bytes; ++i) changed += back[i] != frame[i];
        return changed;
    }
};

TEST_P(ScreenConsoleOverGraphTest, TheConsoleGoesOnTheBackBufferNotIntoTheProgramsGraph) {
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    const std::vector<uint8_t> blankBack = Pixels(-2);
    ASSERT_EQ(SetCreateGraphDrawValidFlag(1), 0);
    const int graph = CreateEmptyGraph(320, 240, 0);
    ASSERT_EQ(SetCreateGraphDrawValidFlag(0), 0);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(FillGraphWithColor(graph, 40, 80, 120, 255), 0);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    ASSERT_EQ(SetDrawClipRect(10, 20, 200, 100), 0);
    Matrix4 view{};
    const Vector3 eye{1.0f, 2.0f, -300.0f}, at{1.0f, 2.0f, 0.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(MakeLookAtViewMatrix(&view, &eye, &at, &up), 0);
    ASSERT_EQ(LoadViewMatrix(&view), 0);
    const std::vector<uint8_t> picture = Pixels(graph);

    ClearScreenConsole();
    ASSERT_EQ(PrintToScreenConsole("CONSOLE 123"), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);

    EXPECT_EQ(Pixels(graph), picture);
    EXPECT_GT(ConsolePixelsOnBack(blankBack), 20);
    EXPECT_EQ(GetDrawTarget(), graph);
    Rect area{};
    ASSERT_EQ(GetDrawClipRect(&area), 0);
    EXPECT_EQ(area.left, 10);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.right, 200);
    EXPECT_EQ(area.bottom, 100);
    Matrix4 after{};
    ASSERT_EQ(CopyViewMatrix(&after), 0);
    EXPECT_EQ(std::memcmp(&after, &view, sizeof view), 0);
    DeleteGraphHandle(graph, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ScreenConsoleOverGraphTest,
                         testing::Values(Road{"Surfaces32", 32, 0}, Road{"Surfaces16", 16, 0},
                                         Road{"Software32", 32, 1}, Road{"Software16", 16, 1}),
                         [](const testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
