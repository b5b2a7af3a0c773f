// The program's restore handler runs with the library lock given up, once the restore is whole:
// a handler that reloads its pictures on a thread of its own and waits for it works on every
// road, called by RestoreGraphSystem and by RunGraphRestoreHandler alike.
#include <atomic>
#include <functional>
#include <thread>

#include "library_life_test_support.h"
#include "test_support.h"
#include "watchdog.h"

namespace {

using namespace lifetest;

constexpr uint32_t kPictureRgb = 0x40A060;
constexpr const char* kPictureFile = "restore_picture.bmp";

std::atomic<int> g_graph{-1};
std::atomic<int> g_handlerRuns{0};
std::atomic<int> g_threadReloads{0};

// Refills the graph from its file on a thread of its own, and waits for it.
void ReloadOnThread() {
    ++g_handlerRuns;
    std::thread loader([] {
        if (ReloadGraphFile(kPictureFile, g_graph, 0) == g_graph) ++g_threadReloads;
    });
    loader.join();
}

using qvtest::Timed;

class RestoreHandlerThreadsTest : public WindowedScreenTest,
                                  public ::testing::WithParamInterface<RoadMode> {};

TEST_P(RestoreHandlerThreadsTest, AHandlerThatWaitsForItsLoaderThreadRefillsTheGraph) {
    StartOnRoad(64, 48, GetParam());
    qvtest::WriteBmp24(kPictureFile, 8, 8, [](int, int) { return kPictureRgb; });
    g_graph = LoadGraphFile(kPictureFile, 0);
    ASSERT_GT(g_graph, 0);
    g_handlerRuns = g_threadReloads = 0;
    ASSERT_EQ(SetRestoreGraphHandler(&ReloadOnThread), 0);

    const struct {
        const char* name;
        int (*call)();
    } restores[] = {{"RestoreGraphSystem", &RestoreGraphSystem},
                    {"RunGraphRestoreHandler", &RunGraphRestoreHandler}};
    for (const auto& restore : restores) {
        SCOPED_TRACE(restore.name);
        const int runs = g_handlerRuns;
        ASSERT_EQ(Timed("FillGraphWithColor", [] { return FillGraphWithColor(g_graph, 0, 0, 0, 255); }), 0);
        EXPECT_EQ(Timed(restore.name, restore.call), 0);
        EXPECT_EQ(g_handlerRuns, runs + 1);
        EXPECT_EQ(g_threadReloads, runs + 1);
        // The frame after it shows the picture the thread loaded.
        ASSERT_EQ(Timed("SetDrawTarget", [] { return SetDrawTarget(-2); }), 0);
        ASSERT_EQ(Timed("ClearDrawTargetImage", [] { return ClearDrawTargetImage(); }), 0);
        EXPECT_EQ(Timed("DrawGraphAt", [] { return DrawGraphAt(4, 4, g_graph, 0); }), 0);
        EXPECT_TRUE(ScreenShows(6, 6, kPictureRgb));
        EXPECT_EQ(Timed("FlipOutputScreen", [] { return FlipOutputScreen(); }), 0);
    }
    ASSERT_EQ(SetRestoreGraphHandler(nullptr), 0);
}

const RoadMode kRoads[] = {
    {"Software32", Road::kSoftware, 32},
    {"Surfaces32", Road::kSurfaces, 32},
    {"Device32", Road::kDevice, 32},
};

INSTANTIATE_TEST_SUITE_P(Roads, RestoreHandlerThreadsTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
