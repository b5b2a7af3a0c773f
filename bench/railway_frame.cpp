// One frame of the railway game on the road a machine without a GPU gets by default, the 2D
// surface road (set here whatever this machine has): its 1964 DrawGraphAt calls, then the
// present (no wait for the vertical blank), beside pixman compositing the same 1964 pictures
// at the same places (OVER, a8r8g8b8 onto x8r8g8b8), the present alone, and the cost of a
// call that draws nothing (lock, handle check, clipping, dispatch).
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "game.h"
#include "image/graph_image.h"
#include "platform/d3d/d3d.h"
#include "railway_composites.h"
#include "railway_rules.h"

namespace {

constexpr int kPicture = 32;

// The game, started once in its own directory (its log goes there), with the pictures it
// loads from the source tree.
Game& StartedGame() {
    static Game* game = [] {
        const std::string dir = std::string(QV_BINARY_DIR) + "/bench_railway_frame";
        std::filesystem::create_directories(dir);
        std::error_code error;
        std::filesystem::remove(dir + "/graph", error);
        std::filesystem::create_directory_symlink(QV_GAME_DIR "/graph", dir + "/graph");
        if (chdir(dir.c_str()) != 0) std::abort();
        if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // No GL context, as on a machine without a GPU: the engine keeps to display surfaces.
        plat::d3d::SimulateNoContextForTests(true);
        Game* started = new Game();
        if (!started->Init()) std::abort();
        SetFlipVBlankWait(0);
        return started;
    }();
    return *game;
}

// ---------------------------------------------------------------- the engine

void BM_GameFrame(benchmark::State& state) {
    Game& game = StartedGame();
    for (auto _ : state) {
        game.DrawMap(railway::kCentre, railway::kCentre);
        FlipOutputScreen();
    }
}

void BM_GameDrawCalls(benchmark::State& state) {
    Game& game = StartedGame();
    for (auto _ : state) game.DrawMap(railway::kCentre, railway::kCentre);
}

void BM_PresentAlone(benchmark::State& state) {
    StartedGame();
    for (auto _ : state) FlipOutputScreen();
}

// A picture placed wholly off the screen: everything a call does but the pixels.
void BM_CallDrawingNothing(benchmark::State& state) {
    StartedGame();
    static const int graph = LoadGraphFile("graph\\space.png", 0);
    for (auto _ : state) benchmark::DoNotOptimize(DrawGraphAt(-1000, -1000, graph, 1));
}

// ---------------------------------------------------------------- pixman, the same frame

std::vector<railway_bench::Composite> FrameComposites() {
    StartedGame();
    return railway_bench::RailwayComposites();
}

void BM_PixmanSameComposites(benchmark::State& state) {
    static const std::vector<railway_bench::Composite> draws = FrameComposites();
    pixman_image_t* screen =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, railway::kScreenWidth, railway::kScreenHeight, nullptr, 0);
    for (auto _ : state) {
        for (const railway_bench::Composite& d : draws)
            pixman_image_composite32(PIXMAN_OP_OVER, d.picture, nullptr, screen, 0, 0, 0, 0, d.x, d.y,
                                     kPicture, kPicture);
        benchmark::ClobberMemory();
    }
    state.counters["draws"] = double(draws.size());
    pixman_image_unref(screen);
}

BENCHMARK(BM_GameFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameDrawCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanSameComposites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallDrawingNothing);

}  // namespace
