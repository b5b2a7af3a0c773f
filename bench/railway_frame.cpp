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

pixman_image_t* LoadPremultiplied(const char* file) {
    GraphImage image{};
    if (LoadGraphImageFromFile(file, &image, 0) != 0) std::abort();
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPicture, kPicture, nullptr, 0);
    uint32_t* bits = pixman_image_get_data(out);
    const int stride = pixman_image_get_stride(out) / 4;
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x) {
            const uint32_t v = GetGraphImagePixelARGB_NoLock(&image, x, y);
            const uint32_t a = v >> 24;
            auto premultiply = [&](int shift) { return ((v >> shift & 0xFF) * a + 127) / 255 << shift; };
            bits[y * stride + x] = a << 24 | premultiply(16) | premultiply(8) | premultiply(0);
        }
    FreeGraphImage(&image);
    return out;
}

struct Composite {
    pixman_image_t* picture;
    int x, y;
};

// The frame's draws in the game's order: each visible cell's picture, the train's right after
// its cell, on the oval the game lays.
std::vector<Composite> FrameComposites() {
    StartedGame();
    std::vector<pixman_image_t*> pictures;
    for (const char* file : railway::kMapPictureFiles) pictures.push_back(LoadPremultiplied(file));
    pixman_image_t* train = LoadPremultiplied(railway::kTrainPictureFiles[0]);
    std::vector<int> cells(railway::kMapSize * railway::kMapSize, 0);
    for (int i = 0; i < railway::kStraightLength; ++i)
        for (int column : railway::kStraightColumns)
            cells[(railway::kStraightFirstRow + i) * railway::kMapSize + column] = railway::kStraightValue;
    for (const railway::TrackCell& cell : railway::kCurveCells)
        cells[cell.row * railway::kMapSize + cell.column] = cell.value;
    std::vector<Composite> draws;
    railway::ForEachVisibleCell(
        railway::kCentre, railway::kCentre, railway::kMapSize, railway::kMapSize,
        [&](const railway::CellPlacement& cell) {
            draws.push_back({pictures[cells[cell.row * railway::kMapSize + cell.column]], cell.x, cell.y});
            if (cell.column == railway::kCentre && cell.row == railway::kCentre)
                draws.push_back({train, cell.x, cell.y});
        });
    return draws;
}

void BM_PixmanSameComposites(benchmark::State& state) {
    static const std::vector<Composite> draws = FrameComposites();
    pixman_image_t* screen =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, railway::kScreenWidth, railway::kScreenHeight, nullptr, 0);
    for (auto _ : state) {
        for (const Composite& d : draws)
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
