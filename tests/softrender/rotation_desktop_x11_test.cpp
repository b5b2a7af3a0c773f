// A sprite turned in software rendering reaches the window on a real X server: after a flip the
// window dump shows the pixels of the rotated blit. Runs only under the desktop runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "soft_test_support.h"
#include "softrender/rotated_blit.h"
#include "softrender/soft_dispatch.h"
#include "x11_window_dump.h"

namespace {

constexpr char kTitle[] = "QvRotationDesktopX11";
constexpr int kW = 320, kH = 240;
constexpr uint32_t kBackground = 0x00102030;

// Screen state outlives a single test, so the fixture resets it on both sides: after the base
// set-up and again after the base tear-down.
class RotationDesktopX11Test : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so neither the base set-up nor the test body runs.
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(RotationDesktopX11Test, ASpriteTurnedInSoftwareShowsInTheWindow) {
    UseWindowedMode(1);
    SetMainWindowTitle(kTitle);
    ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(CheckScreenIsMemImg(), 1);
    auto pixel = [](int x, int y) {
        // Four clear columns and rows, the rest opaque. The largest products, 23 * 9 = 207 and 15
        // * 7 = 105, fit in a byte, so channels never carry into each other: (10, 5) gives
        // 0xFF5A2380.
        return x < 4 || y < 4 ? 0u : 0xFF000000u | uint32_t((x * 9) << 16 | (y * 7) << 8 | 0x80);
    };
    const int handle = softtest::MakeGraphFrom(24, 16, true, pixel);
    ASSERT_GE(handle, 0);

    EnterLibraryLock();
    hook::SetDrawTarget_NoLock(screen::kScreenBack);
    MEMIMG* back = softrender::SoftTargetMemImg();
    ASSERT_NE(back, nullptr);
    softtest::Img expected(kW, kH, kMemImgXrgb);
    softtest::Img source(24, 16, kMemImgXrgb, 0, 1);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++) source.set(x, y, pixel(x, y));
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            std::memcpy(back->pixels + ptrdiff_t(y) * back->pitch + x * 4, &kBackground, 4);
            expected.set(x, y, kBackground);
        }
    // Scale comes before angle here, while DrawMemImgRotated below takes the angle first: both
    // draw at scale 3 and 0.7 radians.
    ASSERT_EQ(softrender::SoftDrawRotatedGraph(160.0f, 120.0f, 3.0, 0.7, GetGraphRecord_NoLock(handle), 1, 0),
              0);
    softrender::DrawMemImgRotated(&expected.m, &source.m, 160, 120, 0.7f, 3.0f, 1, 0, nullptr);
    LeaveLibraryLock();

    x11dump::Screenshot shot;
    ASSERT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, "rotation_x11.xwd", shot));
    ASSERT_EQ(shot.width, kW);
    ASSERT_EQ(shot.height, kH);
    int wrong = 0, sprite = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Only the low 24 bits count, as the fourth byte of an XRGB pixel holds no colour.
            const uint32_t want = expected.at(x, y) & 0xFFFFFF;
            wrong += shot.pixels[size_t(y) * kW + size_t(x)] != want;
            // Counted from the expected picture, so two blank screens that agree can't pass.
            sprite += want != kBackground;
        }
    EXPECT_EQ(wrong, 0);
    // The opaque part is 20 x 12 = 240 pixels, about 2160 at scale 3; half of that, 1080, is the
    // bar.
    EXPECT_GT(sprite, 20 * 12 * 9 / 2);  // the turned sprite covers about nine times its area
    ASSERT_EQ(TerminateLibrary(), 0);
}

}  // namespace
