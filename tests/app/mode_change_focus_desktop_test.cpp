// Mode changes made while another program's window holds the focus (a user who switched away),
// on a real X server without a window manager: each change returns at once on every road, and
// the program then meets the pause of an inactive window where it always does, in
// ProcessMessage, or runs on where it asked to. Only the desktop_x11_focus test runs these (under
// Xvfb, with QV_DESKTOP_X11_TEST set); elsewhere they are skipped.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "other_desktop_window.h"
#include "library_life_test_support.h"
#include "watchdog.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace mode_change_focus {

using namespace lifetest;

using qvtest::Timed;

struct RoadCase {
    const char* name;
    Road road;
};

class ModeChangeFocusAwayTest : public LibraryLifeTest, public ::testing::WithParamInterface<RoadCase> {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs only under the desktop_x11_focus test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        if (std::system("command -v xlogo >/dev/null 2>&1") != 0) GTEST_SKIP() << "xlogo is not installed";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        // Mode changes follow each other here: the display's settling pause is not under test.
        screen::SetModeChangeSleepForTests([](int) {});
        title_ = std::string("QvModeFocus") + GetParam().name;
        ASSERT_TRUE(other_.Start("QvElsewhere"));
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
        other_.Stop();
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

    // A windowed 640 x 480 x 32 start on the road of the case.
    void StartWindowed() {
        ASSERT_EQ(ChangeWindowMode(1), 0);
        ASSERT_EQ(SetWindowCaptionText(title_.c_str()), 0);
        ASSERT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);
        if (GetParam().road == kSoftware) {
            ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
        }
        UseSurfaceRoad(GetParam().road == kSurfaces);
        ASSERT_EQ(InitializeLibrary(), 0);
        EXPECT_EQ(GetSoftRenderFlag(), GetParam().road == kSoftware ? 1 : 0);
        EXPECT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().road == kDevice);
    }
    // The other program's window takes the focus. The program goes on running meanwhile, so
    // its frames hear of it from the desktop; then it would pause again while inactive.
    void FocusElsewhere() {
        ASSERT_EQ(Xdotool("search --name QvElsewhere windowfocus --sync"), 0);
        const int runAlways = GetRunWhileInactive();
        ASSERT_EQ(SetRunWhileInactive(1), 0);
        for (uint32_t start = plat::MilliClock();
             plat::MilliClock() - start < 2000 && IsApplicationActive();) {
            ProcessMessage();
            plat::SleepMs(10);
        }
        ASSERT_EQ(SetRunWhileInactive(runAlways), 0);
        ASSERT_EQ(IsApplicationActive(), 0);
    }
    // The user comes back to the program's window a little later, while the program waits.
    void FocusBackSoon() {
        ASSERT_EQ(Xdotool("search --name " + title_ + " >/dev/null"), 0);
        ASSERT_EQ(std::system(("(sleep 0.4; xdotool search --name " + title_ + " windowfocus) &").c_str()),
                  0);
    }
    static void ExpectDrawingShows() {
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 50, 40, MakeScreenColorValue(255, 128, 0), 1), 0);
        EXPECT_TRUE(ScreenShows(20, 20, 0xFF8000));
        EXPECT_TRUE(ScreenShows(60, 20, 0x000000));
    }

    std::string title_;
    qvtest::OtherDesktopWindow other_;
};

TEST_P(ModeChangeFocusAwayTest, ModeChangesReturnAndTheInactivePauseStaysInProcessMessage) {
    StartWindowed();
    FocusElsewhere();

    // Into full screen, and a new size there: each returns although the window stays inactive.
    EXPECT_EQ(Timed(
                  "ChangeWindowMode(0)", [] { return ChangeWindowMode(0); }, qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(Timed(
                  "ChangeScreenMode full screen", [] { return ChangeScreenMode(800, 600, 32, 60); },
                  qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(IsApplicationActive(), 0);
    // The inactive full-screen program pauses in its frame's ProcessMessage until the user is back.
    FocusBackSoon();
    {
        qvtest::Watchdog watchdog("ProcessMessage with the focus coming back", 5);
        const uint32_t start = plat::MilliClock();
        EXPECT_EQ(ProcessMessage(), 0);
        EXPECT_GE(plat::MilliClock() - start, 300u) << "ProcessMessage did not pause";
    }
    EXPECT_EQ(IsApplicationActive(), 1);
    EXPECT_EQ(CheckWindowWasInactive(1), 1);

    // Back to a window, rescaled and resized, then over to software rendering where the road was
    // another: all while inactive.
    FocusElsewhere();
    EXPECT_EQ(Timed(
                  "ChangeWindowMode(1)", [] { return ChangeWindowMode(1); }, qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(Timed(
                  "SetWindowScale(1.5)", [] { return SetWindowScale(1.5); }, qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(Timed(
                  "ChangeScreenMode windowed", [] { return ChangeScreenMode(640, 480, 32, 60); },
                  qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(
        Timed(
            "SetDisplayRefreshRate", [] { return SetDisplayRefreshRate(60); }, qvtest::kScreenRebuildMs),
        0);
    if (GetParam().road != kSoftware) {
        EXPECT_EQ(Timed(
                      "SetSoftwareRenderFlag(1)", [] { return SetSoftwareRenderFlag(1); },
                      qvtest::kScreenRebuildMs),
                  0);
        EXPECT_EQ(GetSoftRenderFlag(), 1);
    }
    EXPECT_EQ(IsApplicationActive(), 0);

    // A windowed program that runs while inactive goes on at once, and its drawing shows.
    ASSERT_EQ(SetRunWhileInactive(1), 0);
    EXPECT_EQ(Timed("ProcessMessage run while inactive", [] { return ProcessMessage(); }), 0);
    ExpectDrawingShows();
    // In full screen run-while-inactive still holds drawing back until the window is active, but
    // the mode change there and back returns, and so does the frame's ProcessMessage.
    EXPECT_EQ(Timed(
                  "ChangeWindowMode(0) run while inactive", [] { return ChangeWindowMode(0); },
                  qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(Timed("ProcessMessage in full screen", [] { return ProcessMessage(); }), 0);
    EXPECT_EQ(Timed(
                  "ChangeWindowMode(1) run while inactive", [] { return ChangeWindowMode(1); },
                  qvtest::kScreenRebuildMs),
              0);
    EXPECT_EQ(IsApplicationActive(), 0);
    ExpectDrawingShows();
    EXPECT_EQ(TerminateLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ModeChangeFocusAwayTest,
                         ::testing::Values(RoadCase{"Surfaces", kSurfaces}, RoadCase{"Device", kDevice},
                                           RoadCase{"Software", kSoftware}),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

}  // namespace mode_change_focus
