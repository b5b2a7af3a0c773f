// The player's Alt+Enter typed at a real window (xdotool on an X server) while a game's loop runs
// ProcessMessage, draws, reads a key, draws and flips: the switch and its callback come only inside
// the program's ProcessMessage, both draws of a frame find the program's graph, and the callback,
// run with the library lock given up, reloads its picture through a thread it waits for. Only the
// desktop_x11_mode_switch test runs these (under Xvfb, with QV_DESKTOP_X11_TEST set).
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "screen/screen.h"
#include "screen/screen_state.h"
#include "test_support.h"
#include "watchdog.h"

namespace mode_switch_desktop {

using namespace lifetest;

constexpr uint32_t kTileRgb = 0x3080C0;
constexpr const char* kTileFile = "switch_tile.bmp";

// The call's result; it fails the test when the call took a second or more. A call made inside
// another (the callback's, within ProcessMessage) is watched by the outer one's watchdog.
int g_timedDepth = 0;
int Timed(const char* what, const std::function<int()>& call) {
    const bool outer = g_timedDepth++ == 0;
    const qvtest::Stopwatch watch;
    int result = 0;
    if (outer) {
        qvtest::Watchdog watchdog(what, 5);
        result = call();
    } else {
        result = call();
    }
    --g_timedDepth;
    EXPECT_LT(watch.Ms(), 1000u) << what;
    return result;
}

// What the game's loop and its callback share; all on the main thread but the loader's graph.
struct Game {
    int tile = -1;
    int callbacks = 0;
    int callbacksOutsideProcessMessage = 0;
    uint32_t callbackMs = 0;  // the program's own time inside ProcessMessage
    bool inProcessMessage = false;
};

// The picture, loaded on a thread of the program's own.
int LoadOnThread(std::atomic<bool>* done) {
    std::atomic<int> graph{-1};
    std::thread loader([&] {
        graph = LoadGraphFile(kTileFile, 0);
        if (done) *done = true;
    });
    if (done) {
        // README's loading screen: frames go on until the thread has loaded.
        while (!*done) {
            if (Timed("ProcessMessage in the callback", [] { return ProcessMessage(); }) != 0) break;
            Timed("SetDrawTarget in the callback", [] { return SetDrawTarget(-2); });
            Timed("ClearDrawTargetImage in the callback", [] { return ClearDrawTargetImage(); });
            EXPECT_EQ(
                Timed("DrawColorBox in the callback",
                      [] { return DrawColorBox(0, 100, 50, 120, MakeScreenColorValue(255, 255, 255), 1); }),
                0);
            Timed("FlipOutputScreen in the callback", [] { return FlipOutputScreen(); });
        }
    }
    loader.join();
    return graph;
}

// The program's Alt+Enter callback: the switch took every graph away, so it loads its picture
// again through a thread, joining it at once after the first switch and drawing a loading screen
// meanwhile after the second.
void OnPlayersSwitch(void* data) {
    Game& game = *static_cast<Game*>(data);
    ++game.callbacks;
    if (!game.inProcessMessage) ++game.callbacksOutsideProcessMessage;
    std::atomic<bool> done{false};
    const uint32_t start = plat::MilliClock();
    game.tile = LoadOnThread(game.callbacks == 1 ? nullptr : &done);
    EXPECT_GT(game.tile, 0) << "the reload of switch " << game.callbacks;
    EXPECT_EQ(SetDrawTarget(-2), 0);
    game.callbackMs += plat::MilliClock() - start;
}

class PlayersModeSwitchDesktopTest : public LibraryLifeTest, public ::testing::WithParamInterface<RoadMode> {
  protected:
    void SetUp() override {
        if (!getenv("QV_DESKTOP_X11_TEST"))
            GTEST_SKIP() << "runs only under the desktop_x11_mode_switch test";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        // The switches follow each other here: the display's settling pause is not under test.
        screen::SetModeChangeSleepForTests([](int) {});
        title_ = std::string("QvPlayersSwitch") + std::to_string(int(GetParam().road));
        qvtest::WriteBmp24(kTileFile, 16, 16, [](int, int) { return kTileRgb; });
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::SetModeChangeSleepForTests(nullptr);
        screen::ResetScreenState();
    }
    static int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }
    // The player presses Alt+Enter at the window, which has the focus, while the loop runs.
    void PressAltEnterSoon() {
        ASSERT_EQ(Xdotool("search --name " + title_ + " windowfocus --sync"), 0);
        ASSERT_EQ(std::system("(sleep 0.1; xdotool key alt+Return) &"), 0);
    }

    std::string title_;
};

TEST_P(PlayersModeSwitchDesktopTest, SwitchesOnlyInProcessMessageAndItsCallbackReloadsThroughAThread) {
    static Game game;
    game = Game{};
    g_timedDepth = 0;
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(SetWindowCaptionText(title_.c_str()), 0);
    ASSERT_EQ(SetWindowModeSwitchable(1, &OnPlayersSwitch, &game), 0);
    StartOnRoad(640, 480, GetParam());
    game.tile = LoadGraphFile(kTileFile, 0);
    ASSERT_GT(game.tile, 0);
    const bool device = GetParam().road == Road::kDevice;

    int switchesSeen = 0, pressesSent = 0, framesSinceSwitch = 0;
    int windowed = IsWindowedMode();
    ASSERT_EQ(windowed, 1);
    for (const uint32_t began = plat::MilliClock(); plat::MilliClock() - began < 20000;) {
        if (pressesSent == switchesSeen && pressesSent < 2 && framesSinceSwitch == 3) {
            PressAltEnterSoon();
            ++pressesSent;
        }
        // ProcessMessage is timed without its callback, whose calls are timed each by itself.
        const int callbacksBefore = game.callbacks;
        const uint32_t callbackMs = game.callbackMs;
        const qvtest::Stopwatch watch;
        game.inProcessMessage = true;
        {
            ++g_timedDepth;
            qvtest::Watchdog watchdog("ProcessMessage", 10);
            EXPECT_EQ(ProcessMessage(), 0);
            --g_timedDepth;
        }
        game.inProcessMessage = false;
        EXPECT_LT(watch.Ms() - (game.callbackMs - callbackMs), qvtest::kScreenRebuildMs) << "ProcessMessage";
        if (IsWindowedMode() != windowed) {
            windowed = IsWindowedMode();
            ++switchesSeen;
            framesSinceSwitch = 0;
            EXPECT_EQ(game.callbacks, callbacksBefore + 1) << "the callback of switch " << switchesSeen;
            EXPECT_EQ(GetCurrentDirect3DDevice() != nullptr, device);
        } else {
            ++framesSinceSwitch;
        }
        if (switchesSeen == 2 && framesSinceSwitch > 3) break;

        // The frame: the graph is the program's from its ProcessMessage to its flip, the key read
        // in its middle switching nothing.
        const int callbacks = game.callbacks;
        ASSERT_EQ(Timed("SetDrawTarget", [] { return SetDrawTarget(-2); }), 0);
        ASSERT_EQ(Timed("ClearDrawTargetImage", [] { return ClearDrawTargetImage(); }), 0);
        EXPECT_EQ(Timed("DrawGraphAt before the key read", [] { return DrawGraphAt(0, 0, game.tile, 0); }),
                  0);
        Timed("IsKeyDown", [] { return IsKeyDown(QV_KEY_ESCAPE); });
        EXPECT_EQ(IsWindowedMode(), windowed) << "a key read switched the mode";
        EXPECT_EQ(game.callbacks, callbacks) << "a key read called the callback";
        EXPECT_EQ(Timed("DrawGraphAt after the key read", [] { return DrawGraphAt(20, 0, game.tile, 0); }),
                  0);
        EXPECT_TRUE(ScreenShows(4, 4, kTileRgb)) << "switch " << switchesSeen;
        EXPECT_TRUE(ScreenShows(24, 4, kTileRgb)) << "switch " << switchesSeen;
        EXPECT_TRUE(ScreenShows(40, 4, 0x000000));
        ASSERT_EQ(Timed("FlipOutputScreen", [] { return FlipOutputScreen(); }), 0);
        EXPECT_EQ(IsWindowedMode(), windowed) << "a flip switched the mode";
        EXPECT_EQ(game.callbacks, callbacks) << "a flip called the callback";
    }
    EXPECT_EQ(switchesSeen, 2);
    EXPECT_EQ(game.callbacks, 2);
    EXPECT_EQ(game.callbacksOutsideProcessMessage, 0);
    EXPECT_EQ(IsWindowedMode(), 1);
    EXPECT_EQ(TerminateLibrary(), 0);
}

const RoadMode kRoads[] = {
    {"Software32", Road::kSoftware, 32},
    {"Surfaces32", Road::kSurfaces, 32},
    {"Device32", Road::kDevice, 32},
};

INSTANTIATE_TEST_SUITE_P(Roads, PlayersModeSwitchDesktopTest, ::testing::ValuesIn(kRoads),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace mode_switch_desktop
