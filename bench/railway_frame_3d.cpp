// One frame of the railway game (vertical-blank wait off) on the texture road, beside the
// same frame on the 2D road and a memcpy of the frame's pixels, in one run: the game is
// started on the 2D road, measured, shut down and started again with the 3D device. The
// texture road reports its draw calls per frame, the share of the frame the read-back of the
// GL copy takes, the share it spends first waiting for the renderer to finish the frame's
// drawing, the share of the whole present (both with it), and the pixels sent up and read
// back per frame. Run it on two cores as
// the goal states it: taskset -c 0,1.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "d3d/direct3d.h"
#include "game.h"
#include "platform/d3d/d3d.h"
#include "railway_rules.h"
#include "screen/screen_neighbours.h"

namespace {

namespace p3 = plat::d3d;

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Game* g_game = nullptr;
bool g_texture = false;

void EnterDirectory() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string dir = std::string(QV_BINARY_DIR) + "/bench_railway_frame_3d";
    std::filesystem::create_directories(dir);
    std::error_code error;
    std::filesystem::remove(dir + "/graph", error);
    std::filesystem::create_directory_symlink(QV_GAME_DIR "/graph", dir + "/graph");
    if (chdir(dir.c_str()) != 0) std::abort();
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The device road is timed on this machine's GL even where that rasterises in software.
    setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
}

// The game on the road asked for, started anew when it runs on the other one.
Game& GameOn(bool texture) {
    EnterDirectory();
    if (g_game && g_texture == texture) return *g_game;
    if (g_game) {
        g_game->Term();
        delete g_game;
    }
    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.initDirect3D = texture ? &G_D3D_Initialize : nullptr;
    screen::SetScreenNeighbourOps(&n);
    g_game = new Game();
    if (!g_game->Init()) std::abort();
    if ((GetCurrentDirect3DDevice() != nullptr) != texture) {
        // The first start registers the subsystems after the mode is set: set it again.
        ChangeScreenMode(railway::kScreenWidth / 2, railway::kScreenHeight / 2, 32, 60);
        g_game->Term();
        delete g_game;
        g_game = new Game();
        if (!g_game->Init()) std::abort();
    }
    if ((GetCurrentDirect3DDevice() != nullptr) != texture) std::abort();
    SetFlipVBlankWait(0);
    g_texture = texture;
    return *g_game;
}

void Frame(benchmark::State& state, bool texture) {
    Game& game = GameOn(texture);
    auto* device = static_cast<p3::Device*>(GetCurrentDirect3DDevice());
    if (device) p3::ResetCallCounters(device);
    p3::ResetSyncCounters();
    double present = 0, whole = 0;
    for (auto _ : state) {
        const double start = Now();
        game.DrawMap(railway::kCentre, railway::kCentre);
        const double drawn = Now();
        FlipOutputScreen();
        const double end = Now();
        present += end - drawn;
        whole += end - start;
    }
    state.counters["present_share"] = whole > 0 ? present / whole : 0;
    if (device) {
        const p3::SyncCounters sync = p3::GetSyncCounters();
        const double frames = double(state.iterations());
        state.counters["readback_share"] = whole > 0 ? sync.readBackSeconds / whole : 0;
        state.counters["draw_wait_share"] = whole > 0 ? sync.drawWaitSeconds / whole : 0;
        state.counters["readback_pixels_per_frame"] = double(sync.readPixels) / frames;
        state.counters["upload_pixels_per_frame"] = double(sync.uploadedPixels) / frames;
        const p3::CallCounters c = p3::GetCallCounters(device);
        state.counters["draw_calls_per_frame"] = double(c.drawPrimitive) / double(state.iterations());
        state.counters["vertices_per_frame"] = double(c.vertices) / double(state.iterations());
    }
}

void BM_GameFrame2DRoad(benchmark::State& state) {
    Frame(state, false);
}

void BM_GameFrameTextureRoad(benchmark::State& state) {
    Frame(state, true);
}

// The reference: the frame's pixels copied once, as a present of a finished frame at least does.
void BM_MemcpyOfTheFrame(benchmark::State& state) {
    const size_t bytes = size_t(railway::kScreenWidth) * size_t(railway::kScreenHeight) * 4;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_MemcpyOfTheFrame);
BENCHMARK(BM_GameFrame2DRoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrameTextureRoad)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
