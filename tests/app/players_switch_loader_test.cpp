// README's loading screen fed by a thread, with the player's Alt+Enter callback that reloads
// through it: a load under way when the switch comes ends in a graph of the new screen, which the
// callback deletes with what else the stopped loader made before loading every tile again, so
// nothing is left over; presses of Alt+Enter made while the callback runs count as one switch,
// carried out after its end. On software rendering and the 3D device, with the player's keys
// given to the window as the desktop gives them.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "test_support.h"
#include "watchdog.h"

namespace players_switch_loader {

using namespace lifetest;

constexpr int kTiles = 8;

// ---------------------------------------------------------------- README's program

struct Tiles {
    int graph[kTiles];
    std::atomic<int> loaded{0};
    std::atomic<bool> quit{false};
    std::thread loader;
    void Load() {  // on a thread of its own
        quit = false;
        loaded = 0;
        loader = std::thread([this] {
            for (int i = 0; i < kTiles && !quit; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "graph\\tile%02d.bmp", i);
                graph[i] = LoadGraphFile(name, 0);  // the main thread's frames go on meanwhile
                loaded = i + 1;
            }
        });
    }
    void Stop() {  // waits for one load at most
        quit = true;
        if (loader.joinable()) loader.join();
    }
};

// The loading screen: frames until the thread has loaded every tile; false when the window closed.
bool ShowLoading(Tiles& t) {
    SetDrawTarget(-2);
    while (t.loaded < kTiles) {
        if (ProcessMessage() != 0) {
            t.Stop();
            return false;
        }
        ClearDrawTargetImage();
        DrawColorBox(10, 100, 10 + t.loaded * 7, 110, MakeScreenColorValue(255, 255, 255), 1);
        FlipOutputScreen();
    }
    t.Stop();
    return true;
}

// Alt+Enter's callback.
void OnSwitch(void* data) {
    Tiles& t = *static_cast<Tiles*>(data);
    t.Stop();
    for (int i = 0; i < t.loaded; ++i) DeleteGraphHandle(t.graph[i], 0);
    t.Load();
    ShowLoading(t);
}

// ---------------------------------------------------------------- the player

std::atomic<int> g_callbacks{0};
std::atomic<int> g_decodes{0};
std::atomic<uint32_t> g_mainThread{0};

void CountedOnSwitch(void* data) {
    ++g_callbacks;
    OnSwitch(data);
}

void TapAltEnter() {
    QvWindow* window = GetMainWindowHwnd();
    EXPECT_TRUE(plat::InjectKey(window, plat::kKeyAlt, true, plat::kModAlt));
    EXPECT_TRUE(plat::InjectKey(window, plat::kKeyReturn, true, plat::kModAlt));
    EXPECT_TRUE(plat::InjectKey(window, plat::kKeyReturn, false, plat::kModAlt));
    EXPECT_TRUE(plat::InjectKey(window, plat::kKeyAlt, false, 0));
}

// Inside the loader's decodes, declining each so that the engine's reader decodes it: the first
// loader, in its fourth tile, has the player press Alt+Enter and waits until the switch is made
// (its callback has begun), so that the load ends after it; the callback's loader, in its second
// tile, has the player press Alt+Enter twice more.
int PlayerAtTheDecode(StreamData*, GraphImage*) {
    if (plat::CurrentThreadId() == g_mainThread.load()) return -1;
    const int decode = g_decodes++;
    if (decode == 3) {
        TapAltEnter();
        for (const uint32_t start = plat::MilliClock();
             g_callbacks == 0 && plat::MilliClock() - start < 10000;)
            plat::SleepMs(1);
        EXPECT_EQ(g_callbacks, 1) << "the switch did not come while the tile loaded";
    }
    if (decode == 5) {
        TapAltEnter();
        TapAltEnter();
    }
    return -1;
}

class PlayersSwitchLoaderTest : public QuickModeScreenTest, public ::testing::WithParamInterface<RoadMode> {
  protected:
    void TearDown() override {
        RemoveUserImageLoader(&PlayerAtTheDecode);
        QuickModeScreenTest::TearDown();
        for (int i = 0; i < kTiles; ++i) std::remove(TileFile(i).c_str());
    }
    static std::string TileFile(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "graph/tile%02d.bmp", i);
        return name;
    }
};

TEST_P(PlayersSwitchLoaderTest, TheCallbackReloadsThroughTheLoadingScreenAndLeavesNothingOver) {
    qvtest::Watchdog watchdog("the loading screens", 60);
    plat::CreateDirectory("graph");
    for (int i = 0; i < kTiles; ++i)
        qvtest::WriteBmp24(TileFile(i), 8, 8, [i](int, int) { return uint32_t(0x102030 + i * 0x10); });
    static Tiles tiles;
    g_callbacks = 0;
    g_decodes = 0;
    g_mainThread = plat::CurrentThreadId();
    // Allowed before start-up.
    ASSERT_EQ(SetWindowModeSwitchable(1, &CountedOnSwitch, &tiles), 0);
    StartOnRoad(320, 240, GetParam());
    ASSERT_EQ(AddUserImageLoader(&PlayerAtTheDecode), 0);
    const int graphsBefore = GetGraphCount();

    tiles.Load();
    ASSERT_TRUE(ShowLoading(tiles));
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(IsWindowedMode(), 0);
    EXPECT_EQ(GetGraphCount(), graphsBefore + kTiles) << "a graph the stopped loader made was left over";
    // The presses made while the callback ran: one switch, at the program's next ProcessMessage.
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_EQ(ProcessMessage(), 0);
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(IsWindowedMode(), 1);

    EXPECT_EQ(GetGraphCount(), graphsBefore + kTiles);
    for (int i = 0; i < kTiles; ++i) {
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphWidthHeight(tiles.graph[i], &w, &h), 0) << i;
    }
    EXPECT_EQ(TerminateLibrary(), 0);
}

const RoadMode kRoads[] = {
    {"Software32", Road::kSoftware, 32},
    {"Device32", Road::kDevice, 32},
};

INSTANTIATE_TEST_SUITE_P(Roads, PlayersSwitchLoaderTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace players_switch_loader
