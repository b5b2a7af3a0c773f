// The railway game's frame on the texture road: the same map and train drawn through the 3D
// device show the 2D road's pixels, within 1 a channel where pictures blend their alpha; and on
// a real X server the window shows the same frame either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "QvLib.h"
#include "game.h"
#include "library_life_test_support.h"
#include "platform/display/display.h"
#include "railway_rules.h"
#include "screen/screen.h"
#include "x11_window_dump.h"

namespace {

std::vector<uint32_t> BackBuffer() {
    FlushVertexBatch3D();
    std::vector<uint32_t> pixels;
    EnterLibraryLock();
    plat::dd::LockInfo info;
    if (plat::dd::Lock(screen::Screen().back, nullptr, info) == plat::dd::kOk) {
        for (int y = 0; y < info.height; ++y)
            for (int x = 0; x < info.width; ++x) {
                uint32_t v;
                std::memcpy(&v, info.pixels + ptrdiff_t(y) * info.pitch + x * 4, 4);
                pixels.push_back(v & 0xFFFFFF);
            }
        plat::dd::Unlock(screen::Screen().back);
    }
    LeaveLibraryLock();
    return pixels;
}

class RailwayTextureRoadTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        std::error_code error;
        std::filesystem::remove("graph", error);
        std::filesystem::create_directory_symlink(QV_GAME_DIR "/graph", "graph");
    }
    // One frame of the game at the map's centre on the road asked for: the device's, or the 2D
    // surfaces of a machine where no GL context can be had. As in the program, a game and its
    // map live until the process ends.
    static std::vector<uint32_t> FrameOn(bool texture) {
        UseSurfaceRoad(!texture);
        Game* game = new Game();
        static std::vector<Game*>* const games = new std::vector<Game*>();
        games->push_back(game);
        EXPECT_TRUE(game->Init());
        EXPECT_EQ(GetCurrentDirect3DDevice() != nullptr, texture);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        game->DrawMap(railway::kCentre, railway::kCentre);
        std::vector<uint32_t> frame = BackBuffer();
        EXPECT_EQ(game->Term(), 0);
        ResetEngineSettings();
        return frame;
    }
};

TEST_F(RailwayTextureRoadTest, TheFrameOnTheTextureRoadShowsTheTwoDimensionalRoadsPixels) {
    const std::vector<uint32_t> flat = FrameOn(false);
    const std::vector<uint32_t> textured = FrameOn(true);
    ASSERT_EQ(flat.size(), size_t(railway::kScreenWidth) * size_t(railway::kScreenHeight));
    ASSERT_EQ(textured.size(), flat.size());
    // The map fills the frame: grass, ballast and rails, not one cleared colour.
    EXPECT_GT(std::count_if(flat.begin(), flat.end(), [&](uint32_t v) { return v != flat[0]; }),
              int(flat.size() / 4));
    int off = 0, first = -1;
    for (size_t i = 0; i < flat.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(flat[i] >> s & 0xFF) - int(textured[i] >> s & 0xFF)) > 1) {
                if (first < 0) first = int(i);
                ++off;
                break;
            }
    EXPECT_EQ(off, 0) << "first at (" << first % railway::kScreenWidth << ", "
                      << first / railway::kScreenWidth << ")";
}

// ---------------------------------------------------------------- on a real X server

class RailwayDesktopX11Test : public RailwayTextureRoadTest {
  protected:
    void SetUp() override {
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        RailwayTextureRoadTest::SetUp();
    }
    // The window of the game started as a program starts it (the 2D road asked for with
    // SetUseTextureGraphs(0) before start-up), one frame drawn and presented, dumped from X.
    static x11dump::Screenshot ShownOn(bool texture) {
        if (!texture) SetUseTextureGraphs(0);
        Game* game = new Game();
        static std::vector<Game*>* const games = new std::vector<Game*>();
        games->push_back(game);
        EXPECT_TRUE(game->Init());
        EXPECT_EQ(IsUsingTextureGraphs(), texture ? 1 : 0);
        const auto log = lifetest::ReadLog();
        EXPECT_EQ(lifetest::FindLine(log, "Direct3D 関連の初期化は正常に終了しました") >= 0, texture);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        game->DrawMap(railway::kCentre, railway::kCentre);
        x11dump::Screenshot shot;
        EXPECT_TRUE(
            x11dump::PresentAndTakeWindowDump("QvLib", texture ? "railway_3d.xwd" : "railway_2d.xwd", shot));
        EXPECT_EQ(game->Term(), 0);
        // The next start-up takes the device's road again where it can.
        SetUseTextureGraphs(1);
        ResetEngineSettings();
        screen::ResetScreenState();
        return shot;
    }
};

TEST_F(RailwayDesktopX11Test, TheWindowShowsTheDevicesFrameAsTheTwoDimensionalRoadShowsIt) {
    const x11dump::Screenshot textured = ShownOn(true);
    const x11dump::Screenshot flat = ShownOn(false);
    ASSERT_EQ(flat.width, railway::kScreenWidth);
    ASSERT_EQ(flat.height, railway::kScreenHeight);
    ASSERT_EQ(textured.width, flat.width);
    ASSERT_EQ(textured.height, flat.height);
    EXPECT_GT(std::count_if(flat.pixels.begin(), flat.pixels.end(),
                            [&](uint32_t v) { return v != flat.pixels[0]; }),
              int(flat.pixels.size() / 4));
    int off = 0, first = -1;
    for (size_t i = 0; i < flat.pixels.size(); ++i)
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int(flat.pixels[i] >> s & 0xFF) - int(textured.pixels[i] >> s & 0xFF)) > 1) {
                if (first < 0) first = int(i);
                ++off;
                break;
            }
    EXPECT_EQ(off, 0) << "first at (" << first % flat.width << ", " << first / flat.width << ")";
}

}  // namespace
