// A program's own thread while the player has switched to another window (xlogo takes the focus
// on a real X server): the main thread pauses in its frame loop (in ProcessMessage windowed, in
// its drawing and key entries in full screen with run-while-inactive), and the thread's calls go
// on meanwhile; a mode change and a delete the thread makes then are honoured once the player is
// back and the frames go on; the library ended by the thread during the pause ends the loop.
// Only the desktop_x11_inactive test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set).
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "other_desktop_window.h"
#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "watchdog.h"

namespace inactive_threads {

using namespace lifetest;

constexpr int kSpaceKey = 0x39;
constexpr int kFrameGiveUpMs = 10000;

struct InactiveCase {
    const char* name;
    Road road;
    bool windowed;
    int runAlways;
};

class InactiveThreadsDesktopTest : public LibraryLifeTest,
                                   public ::testing::WithParamInterface<InactiveCase> {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs only under the desktop_x11_inactive test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        if (std::system("command -v xlogo >/dev/null 2>&1") != 0) GTEST_SKIP() << "xlogo is not installed";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        // The thread's mode change is under test, not the display's settling pause.
        screen::SetModeChangeSleepForTests([](int) {});
        title_ = std::string("QvInactive") + GetParam().name;
        ASSERT_TRUE(other_.Start("QvAway"));
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
        other_.Stop();
    }

    void Start() {
        const InactiveCase& c = GetParam();
        ASSERT_EQ(ChangeWindowMode(c.windowed ? 1 : 0), 0);
        ASSERT_EQ(SetWindowCaptionText(title_.c_str()), 0);
        ASSERT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);
        if (c.road == kSoftware) {
            ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
        }
        UseSurfaceRoad(c.road == kSurfaces);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetRunWhileInactive(c.runAlways), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        graph_ = GraphOfPixels(16, 16, [](int, int) { return 0x30A0F0; });
    }
    void Focus(const std::string& name) const {
        ASSERT_EQ(std::system(("xdotool search --name " + name + " windowfocus --sync >/dev/null").c_str()),
                  0);
    }

    // The program thread's side: waits until the window is inactive and the main thread has
    // stopped drawing (it pauses); false when it never did.
    bool MainPauses() {
        const uint32_t start = plat::MilliClock();
        auto inTime = [&] { return plat::MilliClock() - start < uint32_t(kFrameGiveUpMs); };
        while (IsApplicationActive() != 0 && inTime()) plat::SleepMs(10);
        int seen = frames_.load();
        while (inTime()) {
            plat::SleepMs(300);
            const int now = frames_.load();
            if (now == seen) return true;
            seen = now;
        }
        return false;
    }
    bool MainDrawsFrames(int count) const {
        const int from = frames_.load();
        for (uint32_t start = plat::MilliClock(); frames_.load() < from + count; plat::SleepMs(1))
            if (plat::MilliClock() - start > uint32_t(kFrameGiveUpMs)) return false;
        return true;
    }
    // Calls of every kind a loader or network thread makes, each timed; the longest in ms.
    int TimedCalls(int forMs) {
        int longest = 0, calls = 0;
        for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < uint32_t(forMs); ++calls) {
            const qvtest::Stopwatch call;
            GetMilliTime(0);
            DateTimeRecord date{};
            GetLocalDateTime(&date);
            int w = 0, h = 0;
            QueryScreenSize(&w, &h);
            GetRandomInRange(100);
            longest = std::max(longest, int(call.Ms()));
            plat::SleepMs(5);
        }
        printf("[ %s ] %d rounds of calls while the main thread paused, the longest %d ms\n", GetParam().name,
               calls, longest);
        return longest;
    }

    std::string title_;
    qvtest::OtherDesktopWindow other_;
    std::atomic<int> graph_{-1};
    std::atomic<int> frames_{0};
};

TEST_P(InactiveThreadsDesktopTest, AProgramThreadRunsOnWhileTheMainThreadPausesForTheFocus) {
    Start();
    DrawFirstFrames();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_TRUE(MainDrawsFrames(3));
        // The player switches away: the main thread pauses, the thread's calls come back at once.
        Focus("QvAway");
        EXPECT_TRUE(MainPauses()) << "the main thread did not pause";
        EXPECT_LT(TimedCalls(400), 500);
        // A mode change and a delete meanwhile, neither held by the pause (a rebuild of the
        // device takes a while by itself in a checked build on a loaded machine).
        qvtest::Stopwatch watch;
        EXPECT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
        EXPECT_EQ(DeleteGraphHandle(graph_, 0), -1);  // the change deleted it already
        graph_ = GraphOfPixels(8, 8, [](int, int) { return 0xF0A030; });
        EXPECT_EQ(DeleteGraphHandle(graph_, 0), 0);
        EXPECT_LT(watch.Ms(), 3000u);
        EXPECT_EQ(IsApplicationActive(), 0);
        // The player comes back: the frames go on, at the new size.
        Focus(title_);
        EXPECT_TRUE(MainDrawsFrames(5)) << "the frame loop did not go on";
        // Away again, and the thread ends the library during the pause: the loop ends.
        Focus("QvAway");
        EXPECT_TRUE(MainPauses()) << "the main thread did not pause again";
        watch = qvtest::Stopwatch();
        EXPECT_EQ(TerminateLibrary(), 0);
        EXPECT_LT(watch.Ms(), 3000u);
        done.store(true);
    });
    int sizeSeen = 0, lastFlip = 0;
    {
        qvtest::Watchdog watchdog("the main thread's frame loop", 60);
        while (!done.load() && ProcessMessage() == 0) {
            SetDrawTarget(-2);
            ClearDrawTargetImage();
            DrawGraphAt(4, 4, graph_, 0);
            DrawColorBox(30, 30, 60, 60, MakeScreenColorValue(255, 128, 0), 1);
            // A game reads several keys a frame; each read pumps messages and may be the one to
            // hear that the focus went.
            for (int key : {kSpaceKey, kSpaceKey + 1, kSpaceKey + 2, kSpaceKey + 3}) IsKeyDown(key);
            lastFlip = FlipOutputScreen();
            if (lastFlip == 0) {
                int w = 0, h = 0;
                QueryScreenSize(&w, &h);
                sizeSeen = std::max(sizeSeen, w);
            }
            frames_++;
        }
        worker.join();
    }
    EXPECT_EQ(sizeSeen, 800) << "the frames after the mode change";
    // After the end every call answers at once, as after any end.
    EXPECT_EQ(FlipOutputScreen(), -1);
    EXPECT_EQ(DrawGraphAt(4, 4, graph_, 0), -1);
    EXPECT_EQ(IsKeyDown(kSpaceKey), 0);
    // The desktop's video stays with the thread that started it: let go here, where it was.
    plat::QuitVideo();
}

INSTANTIATE_TEST_SUITE_P(Cases, InactiveThreadsDesktopTest,
                         ::testing::Values(InactiveCase{"WindowedSurfaces", kSurfaces, true, 0},
                                           InactiveCase{"WindowedDevice", kDevice, true, 0},
                                           InactiveCase{"FullScreenRunAlwaysSurfaces", kSurfaces, false, 1},
                                           InactiveCase{"FullScreenRunAlwaysDevice", kDevice, false, 1},
                                           InactiveCase{"FullScreenRunAlwaysSoftware", kSoftware, false, 1}),
                         [](const ::testing::TestParamInfo<InactiveCase>& info) { return info.param.name; });

}  // namespace inactive_threads
