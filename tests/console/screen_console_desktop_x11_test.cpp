// The on-screen console on a real window at 640 x 480, on display surfaces and in software
// rendering: what a window dump shows after printing equals the program's frame with the same
// lines drawn by the test through a font of the console's settings, white with a black edge,
// 16 pixels apart; the 31st line scrolls the first away, clearing leaves the bare frame, a mode
// change and back keeps printing visible, and printing before start-up leaves no trace. Runs
// only under the desktop runner (a headless X server).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/color_format.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "x11_window_dump.h"
#include "screen_lock.h"

namespace {

constexpr char kTitle[] = "QvConsoleDesktopX11";
constexpr int kLineHeight = 16;

// What the program draws: no pixel is white or black, so the console's stand out.
uint32_t Background(int x, int y) {
    return uint32_t((0x30 + x % 160) << 16 | (0x30 + y % 160) << 8 | (0x30 + (x + y) % 160));
}

class ScreenConsoleDesktopX11Test : public lifetest::LibraryLifeTest,
                                    public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode(1);
        SetMainWindowTitle(kTitle);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
    void Start() {
        ASSERT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);
        if (GetParam())
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
    }
    void ChangeMode(int width, int height) {
        ASSERT_EQ(ChangeScreenMode(width, height, 32, 60), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        width_ = width;
        height_ = height;
    }
    // The program's frame on the back buffer.
    void Paint() {
        int pitch = 0;
        void* pixels = nullptr;
        ASSERT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, nullptr), 0);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const uint32_t v = Background(x, y);
                std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, &v, 4);
            }
        qvtest::UnlockScreenMemory(-2);
    }
    std::vector<uint32_t> BackBuffer() {
        int pitch = 0;
        void* pixels = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(qvtest::LockScreenMemory(-2, &pitch, &pixels, nullptr), 0);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        qvtest::UnlockScreenMemory(-2);
        return out;
    }
    // The frame with the lines drawn over it by the test, line i at y = 16 i.
    std::vector<uint32_t> Expected(const std::vector<std::string>& lines) {
        Paint();
        const ColorFormat* f = GetScreenColorFormat();
        const uint32_t white = ComposeColorValue_NoLock(f, 255, 255, 255, 0);
        const uint32_t black = ComposeColorValue_NoLock(f, 0, 0, 0, 0);
        const int font = CreateFontToHandle(nullptr, kLineHeight, 4, 1, -1, -1, 0, -1, -1);
        EXPECT_GE(font, 0);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(
                DrawStringWithFontHandle(0, int(i) * kLineHeight, lines[i].c_str(), white, font, black, 0),
                0);
        DeleteFontHandle(font);
        std::vector<uint32_t> out = BackBuffer();
        Paint();
        return out;
    }
    // The program's frame presented, as the window shows it.
    std::vector<uint32_t> Shown() {
        Paint();
        x11dump::Screenshot shot;
        EXPECT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, "console_x11.xwd", shot));
        EXPECT_EQ(shot.width, width_);
        EXPECT_EQ(shot.height, height_);
        return shot.pixels;
    }
    // Compares a window dump with the expected picture and checks that white and black lie
    // in the first bands of 16 rows, one band a line, from the left edge, and nowhere below.
    void ExpectShows(const std::vector<std::string>& lines) {
        const std::vector<uint32_t> want = Expected(lines);
        const std::vector<uint32_t> got = Shown();
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
        EXPECT_EQ(wrong, 0);
        std::vector<int> white(size_t(height_ / kLineHeight + 1)), black(white.size());
        int leftmost = width_;
        for (size_t i = 0; i < got.size(); ++i) {
            const int x = int(i % size_t(width_)), band = int(i / size_t(width_)) / kLineHeight;
            white[size_t(band)] += got[i] == 0xFFFFFF;
            black[size_t(band)] += got[i] == 0;
            if (got[i] == 0xFFFFFF || got[i] == 0) leftmost = std::min(leftmost, x);
        }
        for (size_t band = 0; band < white.size(); ++band) {
            SCOPED_TRACE(testing::Message() << "band " << band);
            if (band < lines.size()) {
                EXPECT_GT(white[band], 10);
                EXPECT_GT(black[band], white[band]);  // the edge is wider than the glyphs
            } else {
                EXPECT_EQ(white[band] + black[band], 0);
            }
        }
        if (!lines.empty()) {
            EXPECT_LT(leftmost, 4);
        }
    }

    int width_ = 640, height_ = 480;
};

TEST_P(ScreenConsoleDesktopX11Test, PrintedLinesShowOverTheFrameScrollAndGoWhenCleared) {
    Start();
    ASSERT_EQ(PrintToScreenConsole("Console %d\n\tscore=%d%%\nA?B 日本語", 1, 50), 0);
    ExpectShows({"Console 1", "    score=50%", "AB 日本語"});

    // Thirty lines fill the window; the 31st scrolls the first away.
    ASSERT_EQ(ClearScreenConsole(), 0);
    std::vector<std::string> rows;
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(PrintToScreenConsole(i ? "\nrow %d" : "row %d", i), 0);
        rows.push_back("row " + std::to_string(i));
        if (i == 29) ExpectShows(rows);
    }
    ExpectShows(std::vector<std::string>(rows.begin() + 1, rows.end()));

    ASSERT_EQ(ClearScreenConsole(), 0);
    ExpectShows({});
    ASSERT_EQ(TerminateLibrary(), 0);
}

TEST_P(ScreenConsoleDesktopX11Test, PrintingStillShowsAfterAModeChangeAndBack) {
    Start();
    ASSERT_EQ(PrintToScreenConsole("first"), 0);
    ChangeMode(800, 600);
    ASSERT_EQ(PrintToScreenConsole("\nsecond"), 0);
    ExpectShows({"first", "second"});
    ChangeMode(640, 480);
    ASSERT_EQ(PrintToScreenConsole("\nthird"), 0);
    ExpectShows({"first", "second", "third"});
    ASSERT_EQ(TerminateLibrary(), 0);
}

TEST_P(ScreenConsoleDesktopX11Test, PrintingBeforeStartUpLeavesNoTrace) {
    EXPECT_EQ(PrintToScreenConsole("early"), 0);
    EXPECT_EQ(ClearScreenConsole(), 0);
    EXPECT_EQ(PrintToScreenConsole("early again"), 0);
    Start();
    EXPECT_EQ(GetScreenConsoleFlag(), 0);
    ExpectShows({});
    ASSERT_EQ(PrintToScreenConsole("late"), 0);
    ExpectShows({"late"});
    ASSERT_EQ(TerminateLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ScreenConsoleDesktopX11Test, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Software" : "Surfaces";
                         });

}  // namespace
