// Drawing on the front buffer, the default target at start-up, as a user sees it on a real X
// server (a window dump with xwd, not the engine's own read-back): on every road, windowed and in
// full screen, a box over the whole screen, a box and an ellipse drawn with ProcessMessage between
// them, then a burst of narrow boxes, all show once the program stops calling the engine. The
// picture is the one the same calls leave on the back buffer. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "x11_window_dump.h"

namespace front_buffer_desktop_test {

namespace {

// Half the headless server's 640 x 512 screen: full screen shows it at scale 2, without bars.
constexpr int kW = 320, kH = 256;
constexpr uint32_t kBack = 0x204060, kBoxInk = 0xF08020, kEllipseInk = 0x20C0F0, kBurstInk = 0xE0E040;
constexpr int kBurst = 120;

struct Case {
    const char* name;
    lifetest::Road road;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FrontBufferDesktopX11Test : public lifetest::QuickModeScreenTest,
                                  public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        QuickModeScreenTest::SetUp();
    }
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    // The program's drawing: the whole screen covered from far outside it, a box and an ellipse
    // with the messages pumped between them, then a burst of one-column boxes made as fast as the
    // calls return.
    static void Draw() {
        ASSERT_EQ(DrawFilledColorBox(-1000, -1000, 2000, 2000, C(kBack)), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(DrawFilledColorBox(20, 20, 120, 80, C(kBoxInk)), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(DrawColorEllipse(200, 150, 60, 40, C(kEllipseInk), 1), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        for (int i = 0; i < kBurst; ++i)
            ASSERT_EQ(DrawFilledColorBox(100 + i, 220, 101 + i, 240, C(kBurstInk)), 0);
    }
    // The window as the X server shows it, brought to screen pixels: every kW x kH pixel's
    // colour at the centre of the square that shows it.
    static std::vector<uint32_t> Shown(const std::string& title) {
        x11dump::Screenshot shot;
        EXPECT_TRUE(x11dump::TakeWindowDump(title, "front_buffer_x11.xwd", shot));
        const int scale = shot.width / kW;
        EXPECT_TRUE(scale >= 1 && shot.width == kW * scale && shot.height == kH * scale)
            << shot.width << " x " << shot.height;
        if (scale < 1 || shot.width != kW * scale || shot.height != kH * scale) return {};
        std::vector<uint32_t> out(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                out[size_t(y) * kW + size_t(x)] =
                    shot.pixels[size_t(y * scale + scale / 2) * size_t(shot.width) +
                                size_t(x * scale + scale / 2)];
        return out;
    }
    // The same calls on the back buffer, read back: the picture the front must show.
    static std::vector<uint32_t> Reference() {
        EXPECT_EQ(SetDrawTarget(-2), 0);
        Draw();
        std::vector<uint32_t> picture = lifetest::ReadBackBufferRgb(kW, kH);
        EXPECT_EQ(SetDrawTarget(-4), 0);
        return picture;
    }
    static void ExpectFrontShown(const std::string& title) {
        const std::vector<uint32_t> expected = Reference();
        ASSERT_EQ(expected.size(), size_t(kW) * kH);
        ASSERT_EQ(expected[size_t(50) * kW + 50], kBoxInk);
        ASSERT_EQ(expected[size_t(150) * kW + 200], kEllipseInk);
        ASSERT_EQ(GetDrawTarget(), -4);
        Draw();
        // The program goes on without calling the engine: what the burst's last calls drew
        // reaches the window from the engine's own thread. The server is given a little longer
        // each time on a loaded machine; what is checked is that it shows at all.
        std::vector<uint32_t> shown;
        for (int waitMs = 200; waitMs <= 1600; waitMs *= 2) {
            plat::SleepMs(waitMs);
            shown = Shown(title);
            if (shown == expected) break;
        }
        ASSERT_EQ(shown.size(), expected.size());
        int counts[4] = {}, wrong = 0, firstWrong = -1;
        for (size_t p = 0; p < shown.size(); ++p) {
            const uint32_t v = shown[p];
            counts[0] += v == kBack, counts[1] += v == kBoxInk, counts[2] += v == kEllipseInk,
                counts[3] += v == kBurstInk;
            if (v != expected[p] && wrong++ == 0) firstWrong = int(p);
        }
        EXPECT_EQ(wrong, 0) << "first at (" << firstWrong % kW << ", " << firstWrong / kW << "): shown "
                            << std::hex << shown[size_t(std::max(firstWrong, 0))] << ", drawn "
                            << expected[size_t(std::max(firstWrong, 0))];
        EXPECT_GT(counts[0], kW * kH / 2);
        EXPECT_EQ(counts[1], 100 * 60);
        EXPECT_GT(counts[2], 7000);  // about pi * 60 * 40
        EXPECT_EQ(counts[3], kBurst * 20);
    }
};

TEST_P(FrontBufferDesktopX11Test, DrawsOnTheFrontBufferShowInTheWindowAndInFullScreen) {
    const std::string title = std::string("QvFrontBuffer") + GetParam().name;
    ASSERT_EQ(SetWindowCaptionText(title.c_str()), 0);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
    if (GetParam().road == lifetest::kSoftware) {
        ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
    }
    if (GetParam().road == lifetest::kSurfaces) UseSurfaceRoad();
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == lifetest::kDevice);
    {
        SCOPED_TRACE("windowed");
        ExpectFrontShown(title);
    }
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == lifetest::kDevice);
    {
        SCOPED_TRACE("full screen");
        ExpectFrontShown(title);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, FrontBufferDesktopX11Test,
                         ::testing::Values(Case{"Software", lifetest::kSoftware},
                                           Case{"Surfaces", lifetest::kSurfaces},
                                           Case{"Device", lifetest::kDevice}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace front_buffer_desktop_test
