// Pixels a program writes or reads through the locks, and draws on the front buffer, on every 2D
// road: what a graph's lock wrote shows in its later keyed draws, the front buffer's lock after
// a flip holds the shown frame and keeps it, and the front buffer's draws reach the window
// without a flip, the last of a burst also while the program does not call the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw_test_fixture.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"

namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kSide = 8;
// Colours that 16-bit pixels hold exactly.
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kPainted = 0xFF0000;

class LockedPixelsRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(320, 240, GetParam().bits, GetParam().software);
        ASSERT_EQ(SetWindowBackgroundColor(0, 0, 0xFF), 0);
    }
    static void Clear() { ASSERT_EQ(ClearDrawTargetImage(), 0); }
    // Writes a colour (0xRRGGBB) at the given pixels of a target through its public lock.
    static void WriteThroughLock(int target, const std::vector<std::pair<int, int>>& at, uint32_t rgb) {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        ASSERT_EQ(LockGraphPixels(target, &pitch, &pixels, &format), 0);
        ASSERT_NE(format, nullptr);
        const int bytes = format->bitDepth / 8;
        const uint32_t value =
            ComposeColorValue(format, int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF), 255);
        for (auto [x, y] : at)
            std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes, &value,
                        size_t(bytes));
        ASSERT_EQ(UnlockGraphPixels(target), 0);
    }
    static uint32_t BackAt(const std::vector<uint32_t>& back, int x, int y) {
        return back[size_t(y * 64 + x)];
    }
    // The window's client pixel (its colour) as the layer last received it.
    static uint32_t ClientAt(int x, int y) {
        std::vector<uint32_t> shown;
        int w = 0, h = 0;
        EXPECT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
        return x < w && y < h ? shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu : 0xDEAD;
    }
};

// A graph of the key colour only, drawn keyed, shows nothing; what a lock writes into it shows in
// the next keyed whole draw, and what a second lock turns back to the key is gone again.
TEST_P(LockedPixelsRoadsTest, PixelsWrittenThroughAGraphLockShowInItsKeyedDraws) {
    std::vector<uint8_t> bgr(size_t(kSide) * kSide * 3, 0);  // black: the default key
    const int graph = CreateGraphFromRgb24(kSide, kSide, 0, bgr.data(), nullptr, -1);
    ASSERT_GE(graph, 0);
    Clear();
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    EXPECT_EQ(BackAt(lifetest::ReadBackBufferRgb(64, 64), 12, 12), kBlue);

    const std::vector<std::pair<int, int>> painted{{0, 0}, {3, 2}, {7, 7}, {4, 5}};
    WriteThroughLock(graph, painted, kPainted);
    Clear();
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    std::vector<uint32_t> back = lifetest::ReadBackBufferRgb(64, 64);
    for (auto [x, y] : painted) EXPECT_EQ(BackAt(back, 10 + x, 10 + y), kPainted) << x << "," << y;
    EXPECT_EQ(BackAt(back, 11, 10), kBlue);
    EXPECT_EQ(BackAt(back, 16, 16), kBlue);

    WriteThroughLock(graph, {{3, 2}}, 0x000000);
    Clear();
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    back = lifetest::ReadBackBufferRgb(64, 64);
    EXPECT_EQ(BackAt(back, 13, 12), kBlue);
    EXPECT_EQ(BackAt(back, 14, 15), kPainted);
}

// After a flip the front buffer's lock reads the frame shown, and its unlock leaves the window
// showing that frame (with what the lock wrote).
TEST_P(LockedPixelsRoadsTest, TheFrontBufferLockAfterAFlipHoldsAndKeepsTheShownFrame) {
    Clear();
    ASSERT_EQ(DrawFilledColorBox(20, 30, 40, 50, MakeScreenColorValue(0xFF, 0xFF, 0)), 0);
    ASSERT_EQ(FlipOutputScreen(), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    ASSERT_EQ(LockGraphPixels(-4, &pitch, &pixels, &format), 0);
    ASSERT_NE(format, nullptr);
    const int bytes = format->bitDepth / 8;
    auto rgbAt = [&](int x, int y) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * bytes,
                    size_t(bytes));
        int r = 0, g = 0, b = 0, a = 0;
        SplitColorValue(format, v, &r, &g, &b, &a);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    };
    const uint32_t box = rgbAt(30, 40);
    EXPECT_EQ(box, 0xFFFF00u);
    EXPECT_EQ(box, ClientAt(30, 40));
    EXPECT_EQ(rgbAt(5, 5), kBlue);
    const uint32_t mark = ComposeColorValue(format, 0xFF, 0xFF, 0xFF, 255);
    std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(100) * pitch + 100 * bytes, &mark, size_t(bytes));
    ASSERT_EQ(UnlockGraphPixels(-4), 0);
    EXPECT_EQ(ClientAt(30, 40), box);
    EXPECT_EQ(ClientAt(5, 5), kBlue);
    EXPECT_EQ(ClientAt(100, 100), 0xFFFFFFu);
}

// Draws on the front buffer are in the window's pixels as soon as each call returns, and reach
// what the desktop shows by the next pump of messages, without a flip.
TEST_P(LockedPixelsRoadsTest, FrontBufferDrawsReachTheWindowWithoutAFlip) {
    Clear();
    ASSERT_EQ(FlipOutputScreen(), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    const uint32_t colours[] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0xFFFF00};
    for (int i = 0; i < 4; ++i) {
        const uint32_t c = colours[i];
        const int y = 20 + 10 * i;
        ASSERT_EQ(DrawColorLine(10, y, 60, y,
                                MakeScreenColorValue(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF)), 1),
                  0);
        EXPECT_EQ(ClientAt(30, y), c) << i;
    }
    EXPECT_EQ(ClientAt(30, 25), kBlue);
    ASSERT_EQ(ProcessMessage(), 0);
    for (int i = 0; i < 4; ++i) {
        uint32_t seen = 0;
        ASSERT_TRUE(plat::ReadWindowPixel(GetMainWindowHwnd(), 30, 20 + 10 * i, seen));
        EXPECT_EQ(seen, colours[i]) << i;
    }
}

// The last draw of a burst on the front buffer reaches what the desktop shows within a refresh
// while the program goes on without calling the engine, in a window and in full screen.
TEST_P(LockedPixelsRoadsTest, TheLastFrontBufferDrawOfABurstIsShownWhileTheProgramComputes) {
    Clear();
    ASSERT_EQ(FlipOutputScreen(), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    struct Mode {
        const char* name;
        int windowed;
        uint32_t first, last;
    };
    // The display's settling pause after the mode change is skipped.
    struct QuickModeChange {
        QuickModeChange() {
            screen::SetModeChangeSleepForTests([](int) {});
        }
        ~QuickModeChange() { screen::SetModeChangeSleepForTests(nullptr); }
    } quick;
    for (const Mode& m :
         {Mode{"windowed", 1, 0xFF0000, 0x00FF00}, Mode{"full screen", 0, 0xFFFF00, 0xFFFFFF}}) {
        SCOPED_TRACE(m.name);
        if (!m.windowed) {
            ASSERT_EQ(ChangeWindowMode(0), 0);
            ASSERT_EQ(SetDrawTarget(-4), 0);
        }
        // Boxes short of the whole screen are changes, not frames: the second one, given within
        // the refresh of the first, waits for its showing.
        for (uint32_t c : {m.first, m.last})
            ASSERT_EQ(
                DrawFilledColorBox(1, 1, 319, 239,
                                   MakeScreenColorValue(int(c >> 16), int(c >> 8 & 0xFF), int(c & 0xFF))),
                0);
        EXPECT_EQ(ClientAt(160, 120), m.last);
        // The window's centre, where the screen's centre is shown windowed and in full screen.
        int x = 160, y = 120;
        if (!m.windowed) {
            const plat::DesktopMode d = plat::GetDesktopMode();
            x = d.width / 2, y = d.height / 2;
        }
        // The pump thread shows it within a pass or two; on a loaded machine a pass can come late,
        // so the window is watched for up to a second while the program makes no call.
        uint32_t seen = 0;
        for (int waited = 0; waited < 1000 && seen != m.last; waited += 10) {
            plat::SleepMs(10);
            // Read under the library lock: the pump thread shows under it.
            EnterLibraryLock();
            const bool read = plat::ReadWindowPixel(GetMainWindowHwnd(), x, y, seen);
            LeaveLibraryLock();
            ASSERT_TRUE(read);
        }
        EXPECT_EQ(seen, m.last);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, LockedPixelsRoadsTest, drawtest::EveryRoad(), RoadName);

}  // namespace
