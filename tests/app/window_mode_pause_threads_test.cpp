// The pause a window-mode switch owes before its rebuild (up to two seconds after the last mode
// change) lets the engine go, as ChangeScreenMode's does: a program thread's calls go through
// while the main thread's switch waits, on every road.
#include <atomic>
#include <thread>

#include "library_life_test_support.h"

namespace window_mode_pause_threads {

using namespace lifetest;

std::atomic<uint32_t> g_switching{0};  // the thread whose switch is watched
std::atomic<int> g_workerCalls{0};
std::atomic<int> g_pauses{0};
std::atomic<int> g_pausesCalledThrough{0};
constexpr int kCallsMeanwhile = 3;
constexpr uint32_t kGiveUpMs = 3000;

// Stands in for the pause: it lasts until the program thread got a few calls through, which it
// cannot while the engine is held, or until the time runs out.
void PauseAndWatch(int) {
    if (plat::CurrentThreadId() != g_switching.load()) return;
    g_pauses++;
    const int from = g_workerCalls.load();
    for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < kGiveUpMs; plat::SleepMs(1))
        if (g_workerCalls.load() >= from + kCallsMeanwhile) {
            g_pausesCalledThrough++;
            return;
        }
}

class WindowModePauseThreadsTest : public WindowedScreenTest {
  protected:
    void SetUp() override {
        WindowedScreenTest::SetUp();
        screen::SetModeChangeSleepForTests(&PauseAndWatch);
    }
    void TearDown() override {
        WindowedScreenTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
    }
};

TEST_F(WindowModePauseThreadsTest, AProgramThreadsCallsGoThroughWhileTheWindowModeSwitchPauses) {
    const Road roads[] = {kSurfaces, kDevice, kSoftware};
    for (Road road : roads) {
        SCOPED_TRACE(int(road));
        UseWindowedMode();
        StartOnRoad(320, 240, 32, road == kSoftware, road == kDevice);
        g_switching.store(plat::CurrentThreadId());
        g_pauses.store(0);
        g_pausesCalledThrough.store(0);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            while (!done.load()) {
                GetMilliTime(0);
                g_workerCalls++;
            }
        });
        EXPECT_EQ(ChangeWindowMode(0), 0);
        EXPECT_EQ(IsWindowedMode(), 0);
        EXPECT_EQ(ChangeWindowMode(1), 0);
        EXPECT_EQ(IsWindowedMode(), 1);
        done.store(true);
        worker.join();
        g_switching.store(0);
        EXPECT_GE(g_pauses.load(), 2);
        EXPECT_EQ(g_pausesCalledThrough.load(), g_pauses.load()) << "a switch's pause held the engine";
        // The switches rebuilt the screen: drawing goes on in the window.
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 50, 40, MakeScreenColorValue(255, 128, 0), 1), 0);
        EXPECT_TRUE(ScreenShows(20, 20, 0xFF8000));
        EXPECT_EQ(TerminateLibrary(), 0);
        SetSoftwareRenderFlag(0);
        ResetEngineSettings();
        screen::ResetScreenState();
        plat::d3d::SimulateNoContextForTests(false);
    }
}

}  // namespace window_mode_pause_threads
