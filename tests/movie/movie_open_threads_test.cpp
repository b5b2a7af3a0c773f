// A movie opened on a program thread: FFmpeg's libraries load, and the file is opened, probed
// and its first frame decoded, without the engine's lock, so the main thread's frames go on
// meanwhile; what the main thread does meanwhile (a mode change, the library's end) is honoured
// when the movie's graph is made, with nothing leaked, on the 2D surface road and the 3D device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/qva_test_fixtures.h"
#include "fresh_child.h"
#include "library_life_test_support.h"
#include "movie_test_support.h"
#include "platform/system/system.h"
#include "watchdog.h"

using namespace movietest;

namespace movie_open_threads_test {
namespace {

struct RoadCase {
    const char* name;
    bool device;
};
constexpr RoadCase kRoads[] = {{"surfaces", false}, {"device", true}};

constexpr int kGiveUpMs = 60000;

// The thread checker slows every thread many times over, and unevenly: under it the frames' times
// tell nothing, and a thread's open beside the main loop is run for its races alone.
#if defined(__SANITIZE_THREAD__)
constexpr bool kFramesTimed = false;
#else
constexpr bool kFramesTimed = true;
#endif

// 3 s of H.264 at 320 x 240 with an AAC tone, in MP4: a game's intro movie.
std::string H264Movie() {
    return MakeFixture("h264_aac_3s.mp4", TestSource(320, 240, 25, 3) + " " + Tone(3),
                       "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

bool FfmpegMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libavformat.so") != std::string::npos) return true;
    return false;
}

struct FrameTimes {
    double frame = 0;     // the whole frame
    double lockWait = 0;  // the wait for the library's lock at its start
};

// One frame of a game's main loop: the lock taken for a moment (the wait any entry makes for it),
// then clear, a box, the flip; its times in milliseconds.
FrameTimes MainLoopFrame(int n) {
    const uint64_t start = plat::NanoClock();
    const qvtest::Stopwatch watch;
    EnterLibraryLock();
    const double lockWait = double(watch.Micros()) / 1e3;
    LeaveLibraryLock();
    ClearDrawTargetImage();
    DrawColorBox(n % 200, 100, n % 200 + 40, 140, MakeScreenColorValue(255, 200, 0), 1);
    FlipOutputScreen();
    return {double(plat::NanoClock() - start) / 1e6, lockWait};
}

// The longest of each time over a stretch of frames.
void Longest(FrameTimes& longest, const FrameTimes& t) {
    longest.frame = std::max(longest.frame, t.frame);
    longest.lockWait = std::max(longest.lockWait, t.lockWait);
}

// A wait on another thread's progress, bounded so that a held engine fails the test instead of
// hanging it; true when the condition came.
template <class Condition>
bool WaitFor(Condition condition) {
    for (uint32_t start = plat::MilliClock(); !condition(); plat::SleepMs(1))
        if (int(plat::MilliClock() - start) > kGiveUpMs) return false;
    return true;
}

class MovieOpenThreadsChild : public lifetest::QuickModeScreenTest {};

// In a process of its own, so that the thread's open is the first and loads FFmpeg's libraries.
TEST_F(MovieOpenThreadsChild, Run) {
    const char* road = std::getenv("QV_MOVIE_OPEN_ROAD");
    if (!road) GTEST_SKIP() << "runs as the child of MovieOpenFramesThreadsTest";
    StartOnRoad(640, 480, 32, false, std::string(road) == "device");
    ASSERT_FALSE(FfmpegMapped()) << "FFmpeg was loaded before the thread's open";
    const std::string movie = H264Movie();

    // The main loop alone, after its first frames (the device makes its programs there). Alone
    // with the engine, that is: a thread that keeps a core busy without calling it stands in for
    // the loader's work, whose share of the machine is not what is measured.
    for (int n = 0; n < 10; ++n) MainLoopFrame(n);
    FrameTimes alone;
    {
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            for (volatile uint64_t spin = 0; !stop.load(std::memory_order_relaxed);) spin = spin + 1;
        });
        for (int n = 0; n < 60; ++n) Longest(alone, MainLoopFrame(n));
        stop = true;
        busy.join();
    }

    std::atomic<bool> done{false};
    int graph = 0;
    std::thread loader([&] {
        graph = LoadGraphFile(movie.c_str(), 0);
        done = true;
    });
    FrameTimes beside;
    int frames = 0;
    while (!done.load()) Longest(beside, MainLoopFrame(frames++));
    loader.join();
    std::printf(
        "%s: longest frame alone %.1f ms, beside the open %.1f ms (%d frames); longest wait for the "
        "lock alone %.1f ms, beside the open %.1f ms\n",
        road, alone.frame, beside.frame, frames, alone.lockWait, beside.lockWait);
    EXPECT_TRUE(FfmpegMapped());
    ASSERT_GT(graph, 0);
    EXPECT_NE(GetGraphMovieImage(graph), nullptr);
    // What the open may not do is hold the lock the main thread waits for. A whole frame's time
    // also carries the loader's share of a busy machine's cores, which the wait for the lock does
    // not: held through the open, the lock keeps the main thread out for all of it.
    if (kFramesTimed) {
        EXPECT_LT(beside.lockWait, std::max(100.0, 2 * alone.lockWait))
            << "the open held the lock the main thread's frames wait for";
    }
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
}

// The first movie a thread opens keeps the main loop's wait for the lock under 100 ms, or under
// twice its longest wait alone. A loaded machine now and then stalls a frame by itself: the bound has to
// hold in one of three fresh runs, where an open that holds the lock stalls each of them.
TEST(MovieOpenFramesThreadsTest, AThreadsFirstMovieOpenLeavesTheMainThreadsFramesGoing) {
    H264Movie();
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);
        std::string outputs;
        bool passed = false;
        for (int attempt = 0; attempt < 3 && !passed; ++attempt) {
            const qvtest::FreshChildRun run = qvtest::RunFreshChild(
                "MovieOpenThreadsChild.Run", std::string("QV_MOVIE_OPEN_ROAD=") + road.name,
                std::string("movie_open_threads_") + road.name, 300);
            outputs += run.output;
            passed = run.exitCode == 0 &&
                     run.output.find("[       OK ] MovieOpenThreadsChild.Run") != std::string::npos;
        }
        EXPECT_TRUE(passed) << outputs;
    }
}

// ---------------------------------------------------------------- what the main thread does meanwhile

// The program's image loader, on the loading thread: it tells that the load has begun (the
// picture decode comes just before the movie's open) and declines the file.
std::atomic<uint32_t> g_loadingThread{0};
std::atomic<bool> g_loadBegun{false};

int WatchingLoader(StreamData*, GraphImage*) {
    if (plat::CurrentThreadId() == g_loadingThread.load()) g_loadBegun = true;
    return -1;
}

class MovieOpenThreadsTest : public lifetest::QuickModeScreenTest {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        // Temporary copies go to a folder of this test alone, where they can be counted.
        fs::remove_all("tmpdir");
        fs::create_directories("tmpdir");
        setenv("TMPDIR", "tmpdir", 1);
    }
    void TearDown() override {
        RemoveUserImageLoader(&WatchingLoader);
        QuickModeScreenTest::TearDown();
        unsetenv("TMPDIR");
    }
    void Start(const RoadCase& road) {
        ResetEngineSettings();
        UseWindowedMode();
        UseSurfaceRoad(false);
        screen::ResetScreenState();
        StartOnRoad(320, 240, 32, false, road.device);
        RemoveUserImageLoader(&WatchingLoader);
        ASSERT_EQ(AddUserImageLoader(&WatchingLoader), 0);
    }
    static size_t CopiesLeft() { return size_t(std::distance(fs::directory_iterator("tmpdir"), {})); }
    // Loads fileName on a thread; once its load has begun and delayMs more have passed, the main
    // thread does change. The load's result.
    static int LoadWhileMainChanges(const std::string& fileName, int delayMs,
                                    const std::function<void()>& change) {
        g_loadBegun = false;
        std::atomic<bool> done{false};
        int graph = 0;
        std::thread loader([&] {
            g_loadingThread = plat::CurrentThreadId();
            graph = LoadGraphFile(fileName.c_str(), 0);
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return g_loadBegun.load() || done.load(); }));
        plat::SleepMs(delayMs);
        change();
        loader.join();
        g_loadingThread = 0;
        return graph;
    }
};

// A mode change rebuilds the screen meanwhile: the movie's graph is made into the new one and
// shows its frames there (unless it was made first, and deleted by the change). The library's end meanwhile:
// the load answers -1 (unless its graph was made first, and deleted by the end), the stream and any temporary
// copy are given up, and the shut-down's leak report lists nothing. The delays after the load has begun reach
// into the open, which probes the file and decodes its first frame.
TEST_F(MovieOpenThreadsTest, WhatTheMainThreadDoesMeanwhileIsHonouredWithNothingLeaked) {
    const std::string flat = FlatMovie();
    qvatest::WriteBytes("arc.qva", qvatest::Build({{"flat.avi", ReadBytes(flat)}}, qvatest::Options(3)));
    struct FileCase {
        const char* name;
        std::string file;
    };
    const FileCase files[] = {{"a file", flat}, {"a file in an archive", "arc\\flat.avi"}};
    constexpr int kDelaysMs[] = {2, 8};
    constexpr int kEndDelayMs = 3;
    constexpr int kAttempts = 4;
    int madeAfterTheChange = 0, endedBeforeTheGraph = 0;
    for (const RoadCase& road : kRoads) {
        SCOPED_TRACE(road.name);
        // Mode changes, one after another in one start, between two sizes. A busy machine can
        // wake the main thread only after every open is done: then the rounds go again with no
        // delay, a few times at most, until a change has come first.
        Start(road);
        int round = 0;
        for (int attempt = 0; attempt < kAttempts && (attempt == 0 || madeAfterTheChange == 0); ++attempt)
            for (const FileCase& file : files)
                for (int delayMs : kDelaysMs) {
                    if (attempt > 0) delayMs = 0;
                    SCOPED_TRACE(::testing::Message() << "a mode change " << delayMs
                                                      << " ms after the load of " << file.name << " began");
                    const int w = round % 2 ? 320 : 400, h = round % 2 ? 240 : 300;
                    ++round;
                    bool changed = false;
                    const int graph = LoadWhileMainChanges(
                        file.file, delayMs, [&] { changed = ChangeScreenMode(w, h, 32, 60) == 0; });
                    EXPECT_TRUE(changed);
                    ASSERT_GT(graph, 0);
                    // A graph made before the change went with the old screen.
                    int graphW = 0, graphH = 0;
                    if (GetGraphWidthHeight(graph, &graphW, &graphH) == -1) continue;
                    ++madeAfterTheChange;
                    ASSERT_EQ(SetDrawTarget(-2), 0);
                    ASSERT_NE(GetGraphMovieImage(graph), nullptr);
                    ClearDrawTargetImage();
                    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
                    const std::vector<Rgb> shown = ScreenPixels(-2, 160, 120, 1, 1);
                    ASSERT_EQ(shown.size(), 1u);
                    EXPECT_NEAR(shown[0].r, 0x30, 8);
                    EXPECT_NEAR(shown[0].g, 0x80, 8);
                    EXPECT_NEAR(shown[0].b, 0xF0, 8);
                    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
                }
        ASSERT_EQ(TerminateLibrary(), 0);
        EXPECT_EQ(GetAllocCount(), 0) << lifetest::LeakTotalsNow();
        EXPECT_EQ(CopiesLeft(), 0u);

        // The same for the library's end.
        for (int attempt = 0; attempt < kAttempts && (attempt == 0 || endedBeforeTheGraph == 0); ++attempt)
            for (const FileCase& file : files) {
                const int delayMs = attempt == 0 ? kEndDelayMs : 0;
                SCOPED_TRACE(::testing::Message() << "the library ended " << delayMs
                                                  << " ms after the load of " << file.name << " began");
                Start(road);
                bool ended = false;
                const int graph =
                    LoadWhileMainChanges(file.file, delayMs, [&] { ended = TerminateLibrary() == 0; });
                EXPECT_TRUE(ended);
                EXPECT_NE(graph, 0);
                endedBeforeTheGraph += graph == -1;
                const std::vector<lifetest::LogLine> log = lifetest::ReadLog();
                const int dump = lifetest::FindLine(log, "Alloc memory dump");
                ASSERT_GE(dump, 0);
                EXPECT_EQ(log[size_t(dump)].text, "Alloc memory dump\tTotal size:0(0.000kb)  Alloc num:0")
                    << "the shut-down's leak report lists blocks";
                EXPECT_EQ(GetAllocCount(), 0) << lifetest::LeakTotalsNow();
                EXPECT_EQ(CopiesLeft(), 0u);
            }
    }
    EXPECT_GT(madeAfterTheChange, 0) << "the mode change never came before a load's graph";
    EXPECT_GT(endedBeforeTheGraph, 0) << "the library's end never came before a load's graph";
}

}  // namespace
}  // namespace movie_open_threads_test
