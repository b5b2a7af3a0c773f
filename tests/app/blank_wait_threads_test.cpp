// A program's own thread beside a main thread that presents its frames paced by the vertical
// blank: the blank wait lets the engine go, so the thread's calls go through while the main
// thread waits, on every road, windowed and full screen; and a graph deleted, a mode changed and
// the library ended by that thread during the main thread's waits are honoured by the main
// thread's next calls, never used stale.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "watchdog.h"

namespace blank_wait_threads {

using namespace lifetest;

struct RoadCase {
    const char* name;
    Road road;
    int bits;
    bool windowed;
};

const RoadCase kRoads[] = {
    {"software rendering, windowed", kSoftware, 32, true}, {"surfaces, windowed", kSurfaces, 32, true},
    {"surfaces, full screen", kSurfaces, 16, false},       {"device, windowed", kDevice, 32, true},
    {"device, full screen", kDevice, 32, false},
};

void StartRoad(const RoadCase& c) {
    // Each case from the settings a fresh program has.
    ResetEngineSettings();
    screen::ResetScreenState();
    screen::SetModeChangeSleepForTests([](int) {});
    Settings().windowed = c.windowed ? 1 : 0;
    ASSERT_EQ(ChangeScreenMode(320, 240, c.bits, 60), 0);
    if (c.road == kSoftware) {
        ASSERT_EQ(SetSoftwareRenderFlag(1), 0);
    }
    plat::d3d::SimulateNoContextForTests(c.road == kSurfaces);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, c.road == kDevice);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(SetFlipVBlankWait(1), 0);
}

// The program thread's lone calls (a millisecond apart) while the main thread presents: their
// mean and longest wait, and the share that waited longer than a few milliseconds.
struct ThreadCalls {
    int calls = 0;
    double meanMicros = 0;
    int longestMs = 0;
    double slowShare = 0;
};

constexpr uint64_t kSlowCallMicros = 4000;
constexpr int kFramesBeside = 6;

ThreadCalls CallWhileMainPresents(int forMs, MainThreadRun* main) {
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    ThreadCalls result;
    std::thread worker([&] {
        uint64_t total = 0;
        int slow = 0;
        // A few frames at least beside the calls, however long a loaded machine takes to draw them.
        for (const uint32_t start = plat::MilliClock();
             plat::MilliClock() - start < uint32_t(forMs) || frames.load() < kFramesBeside;) {
            const qvtest::Stopwatch call;
            GetMilliTime(0);
            const uint64_t took = uint64_t(call.Micros());
            total += took;
            slow += took > kSlowCallMicros;
            result.longestMs = std::max(result.longestMs, int(took / 1000));
            result.calls++;
            plat::SleepMs(1);
        }
        result.meanMicros = result.calls ? double(total) / result.calls : 0;
        result.slowShare = result.calls ? double(slow) / result.calls : 0;
        done.store(true);
    });
    *main = DrawFramesUntil(done, [&] { ++frames; });
    worker.join();
    return result;
}

class BlankWaitThreadsTest : public QuickModeScreenTest {};

TEST_F(BlankWaitThreadsTest, AProgramThreadsCallsGoThroughWhileTheMainThreadWaitsForTheBlank) {
    for (const RoadCase& c : kRoads) {
        SCOPED_TRACE(c.name);
        StartRoad(c);
        DrawFirstFrames();
        MainThreadRun main;
        const ThreadCalls calls = CallWhileMainPresents(500, &main);
        printf("[ %s ] program thread: %d lone calls beside %d frames, mean wait %.0f us, longest %d ms\n",
               c.name, calls.calls, main.frames, calls.meanMicros, calls.longestMs);
        // Paced frames, and the thread's calls seldom held: a lock kept through the blank wait
        // holds most of them for several milliseconds (the mean near half a frame).
        EXPECT_GT(main.frames, 3);
        EXPECT_LT(calls.slowShare, 0.25) << "mean wait " << calls.meanMicros << " us";
        EXPECT_LT(calls.longestMs, 1000);
        // A hang detector: the device's software rasteriser takes a second now and then on a
        // machine loaded with the other suites.
        EXPECT_LT(main.longestCall, 3000);
        // The frame presented is the one drawn: the main thread's last box on the visible screen.
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(10, 10, 50, 40, MakeScreenColorValue(0, 200, 100), 1), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
        ASSERT_EQ(SetDrawTarget(-4), 0);
        EXPECT_TRUE(ScreenShows(20, 20, 0x00C864));
        EXPECT_EQ(TerminateLibrary(), 0);
        SetSoftwareRenderFlag(0);
    }
}

// The main thread's frames while a program thread deletes the graph they draw, changes the mode
// and at last ends the library, each during the main thread's blank waits.
TEST_F(BlankWaitThreadsTest, ADeleteAModeChangeAndTheEndMadeDuringTheMainThreadsBlankWaitAreHonoured) {
    for (const RoadCase& c : kRoads) {
        SCOPED_TRACE(c.name);
        StartRoad(c);
        const int graph = GraphOfPixels(16, 16, [](int, int) { return 0x2040FF; });
        DrawFirstFrames();
        std::atomic<int> frames{0}, drawn{0}, flipped{0};
        std::atomic<bool> ended{false};
        int widthAfterChange = 0;
        // Each step a few frames after the last, so that the main thread is in its loop and waits.
        auto afterFrames = [&](int count) {
            const int from = frames.load();
            while (frames.load() < from + count) plat::SleepMs(1);
        };
        std::thread worker([&] {
            afterFrames(3);
            EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
            afterFrames(3);
            EXPECT_EQ(ChangeScreenMode(400, 300, c.bits, 60), 0);
            afterFrames(3);
            QueryScreenSize(&widthAfterChange, nullptr);
            drawn.store(0);
            flipped.store(0);
            afterFrames(3);
            EXPECT_EQ(drawn.load(), 0) << "a deleted graph was drawn";
            EXPECT_GT(flipped.load(), 0) << "no frame was presented after the mode change";
            EXPECT_EQ(TerminateLibrary(), 0);
            ended.store(true);
        });
        qvtest::Watchdog watchdog("the main thread's frames beside the program thread", 60);
        while (!ended.load()) {
            ProcessMessage();
            SetDrawTarget(-2);
            ClearDrawTargetImage();
            if (DrawGraphAt(4, 4, graph, 0) == 0) drawn++;
            if (FlipOutputScreen() == 0) flipped++;
            frames++;
        }
        worker.join();
        EXPECT_EQ(widthAfterChange, 400);
        // Calls after the end answer as after any end, at once.
        EXPECT_EQ(FlipOutputScreen(), -1);
        EXPECT_EQ(DrawGraphAt(4, 4, graph, 0), -1);
        // The desktop's video stays with the thread that started it, whichever thread ended the
        // library: it is let go here, where it was started.
        plat::QuitVideo();
        SetSoftwareRenderFlag(0);
    }
}

}  // namespace blank_wait_threads
