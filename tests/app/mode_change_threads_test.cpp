// A program's own thread that changes the screen mode lets the main thread draw on while the
// change waits: through the pause before it (up to two seconds after the last change) and the
// frame-time trials after the rebuild. Only the rebuild itself holds the engine, on every road,
// windowed and full screen.
#include <atomic>
#include <ctime>

#include "library_life_test_support.h"

namespace {

using namespace lifetest;

namespace dd = plat::dd;

// The worker's waits are where the test looks: each, when it begins, waits in turn until the
// main thread has drawn a few frames, which it cannot while the engine is held.
std::atomic<uint32_t> g_worker{0};
std::atomic<int> g_mainFrames{0};
constexpr int kFramesMeanwhile = 3;
constexpr int kGiveUpMs = 3000;

// True once the main thread has drawn the frames; false when the time ran out.
bool MainThreadDrawsMeanwhile() {
    int from = g_mainFrames.load();
    for (uint32_t start = plat::MilliClock(); g_mainFrames.load() < from + kFramesMeanwhile; plat::SleepMs(1))
        if (int(plat::MilliClock() - start) > kGiveUpMs) return false;
    return true;
}

bool OnWorker() {
    return plat::CurrentThreadId() == g_worker.load();
}

// The pause before the change.
std::atomic<int> g_pauses{0};
std::atomic<int> g_pausesDrawnThrough{0};
void PauseAndWatch(int) {
    if (!OnWorker()) return;
    g_pauses++;
    if (MainThreadDrawsMeanwhile()) g_pausesDrawnThrough++;
}

// The display clock: the trials after the rebuild sleep on it, the main thread's presents too.
std::atomic<int> g_trials{0};
std::atomic<int> g_trialsDrawnThrough{0};
uint64_t ClockNow(void*) {
    return plat::MicroClock();
}
void ClockSleep(uint64_t micros, void*) {
    if (OnWorker() && g_trials++ == 0 && MainThreadDrawsMeanwhile()) g_trialsDrawnThrough++;
    timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

class ModeChangeThreadsTest : public WindowedScreenTest {
  protected:
    void SetUp() override {
        WindowedScreenTest::SetUp();
        screen::SetModeChangeSleepForTests(&PauseAndWatch);
        const dd::DisplayClock clock{&ClockNow, &ClockSleep, nullptr};
        dd::SetDisplayClockForTests(&clock, 0);
    }
    void TearDown() override {
        WindowedScreenTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        dd::SetDisplayClockForTests(nullptr, 0);
    }
};

TEST_F(ModeChangeThreadsTest, TheMainThreadDrawsOnWhileAProgramThreadsModeChangeWaits) {
    struct Case {
        const char* name;
        bool software, device, windowed;
        int bits;
        bool trials;  // the display's frame time is measured (not with output through the window alone)
    };
    const Case cases[] = {
        {"software rendering, windowed", true, false, true, 16, false},
        {"2D surfaces, full screen", false, false, false, 16, true},
        {"3D device, windowed", false, true, true, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetEngineSettings();
        UseSurfaceRoad(false);
        screen::ResetScreenState();
        Settings().windowed = c.windowed;
        StartOnRoad(640, 480, c.bits, c.software, c.device);
        DrawFirstFrames();
        g_pauses = g_pausesDrawnThrough = g_trials = g_trialsDrawnThrough = 0;
        std::atomic<bool> done{false};
        int result = 1;
        plat::Thread* worker = plat::StartThread([&] {
            g_worker = plat::CurrentThreadId();
            result = ChangeScreenMode(800, 600, c.bits, 60);
            done = true;
        });
        DrawFramesUntil(done, [] { g_mainFrames++; });
        plat::JoinThread(worker);
        g_worker = 0;
        EXPECT_EQ(result, 0);
        int w = 0, h = 0;
        QueryScreenSize(&w, &h);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 600);
        EXPECT_EQ(g_pauses.load(), 1);
        EXPECT_EQ(g_pausesDrawnThrough.load(), 1) << "the main thread was held through the pause";
        if (c.trials) {
            EXPECT_GT(g_trials.load(), 0);
            EXPECT_EQ(g_trialsDrawnThrough.load(), 1) << "the main thread was held through the trials";
            EXPECT_GT(QueryDisplayRefreshRate(), 0) << "the trials found no refresh rate";
        }
        ASSERT_EQ(TerminateLibrary(), 0);
    }
}

}  // namespace
