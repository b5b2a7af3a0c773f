// The presented frame on a real X server, as a screenshot of the window (xwd) shows it: every
// pixel of the back buffer, doubled at window scale 2. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "graphics/draw_settings.h"
#include "platform/display/display.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "x11_window_dump.h"

namespace {

// Starts the engine and draws on the back buffer, as a program does after start-up (graph
// management leaves the front buffer selected).
int StartDrawingOnBackBuffer() {
    int result = InitializeLibrary();
    if (result == 0) SetDrawTarget(-2);
    return result;
}

namespace dd = plat::dd;

constexpr char kTitle[] = "QvScreenDesktopX11";

uint32_t Pattern(int x, int y) {
    return uint32_t((x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x + y) & 0xFF));
}

using x11dump::Screenshot;

bool TakeScreenshot(const std::string& path, Screenshot& out) {
    return x11dump::TakeWindowDump(kTitle, path, out);
}

class ScreenDesktopX11Test : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(ScreenDesktopX11Test, TheWindowShowsTheBackBufferPixelForPixelAtScalesOneAndTwo) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        UseWindowedMode(scale);
        SetMainWindowTitle(kTitle);
        ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
        ASSERT_EQ(StartDrawingOnBackBuffer(), 0);
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                uint32_t v = Pattern(x, y);
                memcpy(info.pixels + size_t(y) * size_t(info.pitch) + size_t(x) * 4, &v, 4);
            }
        dd::Unlock(screen::Screen().back);
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(FlipOutputScreen(), 0);
            ProcessMessage();
        }
        plat::SleepMs(200);
        Screenshot shot;
        ASSERT_TRUE(TakeScreenshot("screen_x11.xwd", shot));
        ASSERT_EQ(shot.width, 800 * scale);
        ASSERT_EQ(shot.height, 600 * scale);
        int wrong = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                wrong +=
                    shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)] != Pattern(x / scale, y / scale);
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

}  // namespace
