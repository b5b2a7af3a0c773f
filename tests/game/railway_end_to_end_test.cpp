// The game itself, headless: its own start-up, frame loop and shut-down for a few hundred
// frames, watched through its virtual drawing slot. Each frame's back buffer must show the
// train's picture where its loop puts it, Space must end the loop on the frame it is pressed,
// and shut-down must leave nothing allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "game.h"
#include "library_life_test_support.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "railway_loop.h"
#include "screen/screen.h"

namespace {

constexpr int kFramesPerStep = 12;
constexpr int kSpaceFrame = 250;  // past a whole loop of the track
constexpr int kSpaceKey = 0x39;

struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool Empty() const { return left > right; }
};

// The train's body is the only strong red on the screen: grass, ballast, sleepers and rails
// are all green, brown or grey.
bool IsTrainRed(uint32_t pixel) {
    const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF);
    return r > 100 && r > g + 80;
}

// Where the train's red stands on the back buffer.
Box TrainRedOnBackBuffer() {
    Box box;
    EnterLibraryLock();
    plat::dd::LockInfo info;
    if (plat::dd::Lock(screen::Screen().back, nullptr, info) == plat::dd::kOk) {
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                uint32_t v;
                std::memcpy(&v, info.pixels + ptrdiff_t(y) * info.pitch + x * 4, 4);
                if (!IsTrainRed(v)) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        plat::dd::Unlock(screen::Screen().back);
    }
    LeaveLibraryLock();
    return box;
}

// The game as it is, with a look at each drawn frame before it is presented.
class WatchedGame : public Game {
  public:
    int frames = 0;
    std::vector<std::string> misplaced;

    // Start-up turns the wait for the vertical blank on; the frames are drawn as fast as they
    // can be.
    bool Init() override {
        const bool started = Game::Init();
        SetFlipVBlankWait(0);
        return started;
    }

    void DrawMap(int cx, int cy) override {
        Game::DrawMap(cx, cy);
        ++frames;
        // Frame N shows the train after step (N - 1) / 12.
        const railway_test::LoopStop& stop =
            railway_test::kLoop[(frames - 1) / kFramesPerStep % railway_test::kLoopLength];
        const Box red = TrainRedOnBackBuffer();
        if (red.Empty() || red.left < stop.x || red.right >= stop.x + 32 || red.top < stop.y ||
            red.bottom >= stop.y + 32) {
            misplaced.push_back("frame " + std::to_string(frames) + ": red at (" + std::to_string(red.left) +
                                ", " + std::to_string(red.top) + ")-(" + std::to_string(red.right) + ", " +
                                std::to_string(red.bottom) + "), picture at (" + std::to_string(stop.x) +
                                ", " + std::to_string(stop.y) + ")");
        }
        if (frames == kSpaceFrame) plat::InjectKeyCode(GetMainWindowHwnd(), kSpaceKey, true);
    }
};

class RailwayEndToEndTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        // The game loads "graph\..." from where it runs.
        std::error_code error;
        std::filesystem::remove("graph", error);
        std::filesystem::create_directory_symlink(QV_GAME_DIR "/graph", "graph");
    }
};

TEST_F(RailwayEndToEndTest, TheTrainRunsItsLoopFrameByFrameAndSpaceEndsTheGameCleanly) {
    // As in the program, the game and its map and train live until the process ends.
    static WatchedGame* const theGame = new WatchedGame();
    WatchedGame& game = *theGame;
    ASSERT_TRUE(game.Init());
    game.Run();
    EXPECT_EQ(game.frames, kSpaceFrame) << "Space ends the loop on the frame it is read";
    for (size_t i = 0; i < game.misplaced.size() && i < 5; ++i) ADD_FAILURE() << game.misplaced[i];
    EXPECT_TRUE(game.misplaced.empty()) << game.misplaced.size() << " frames show the train elsewhere";
    EXPECT_EQ(game.Term(), 0);

    const std::vector<lifetest::LogLine> log = lifetest::ReadLog();
    const int dump = lifetest::FindLine(log, "Alloc memory dump");
    ASSERT_GE(dump, 0);
    EXPECT_NE(log[size_t(dump)].text.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos)
        << log[size_t(dump)].text;
}

}  // namespace
