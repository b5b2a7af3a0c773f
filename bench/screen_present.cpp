// One windowed present of an 800 x 600 x 32 frame (the back buffer copied to the primary and
// shown in the window) against a memcpy of the same frame; 120 frames paced by the vertical
// blank against the same 120 unpaced; a clear and flip at 16 bits beside the same at 32 bits,
// windowed and full screen; and 200 short lines drawn on the front buffer (shown as they are
// drawn) beside the same lines on the back buffer, on the surface road and in software
// rendering, at 32 bits windowed and 16 bits full screen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "platform/d3d/d3d.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPacedFrames = 120;

constexpr int kLines = 200;

// The engine started at 800 x 600 (windowed at 32 bits unless asked otherwise) for the length
// of one benchmark.
struct WindowedEngine {
    bool up = false;
    explicit WindowedEngine(int vblankWait, int bits = 32, int windowed = 1, int software = 0) {
        // Without a GL context the engine keeps to display surfaces, as on a machine with no GPU.
        plat::d3d::SimulateNoContextForTests(true);
        Settings().windowed = windowed;
        ChangeScreenMode(kWidth, kHeight, bits, 60);
        SetSoftwareRenderFlag(software);
        up = InitializeLibrary() == 0;
        SetFlipVBlankWait(vblankWait);
    }
    ~WindowedEngine() {
        if (up) TerminateLibrary();
        SetSoftwareRenderFlag(0);
    }
};

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4, 0x5A), dst(src.size());
    for (auto _ : state) {
        memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MemcpyFrame);

void BM_WindowedPresent(benchmark::State& state) {
    WindowedEngine engine(0);
    if (!engine.up) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) FlipOutputScreen();
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_WindowedPresent);

// 120 frames: about two seconds with the wait, as fast as presenting goes without it.
void BM_PresentFrames(benchmark::State& state) {
    WindowedEngine engine(int(state.range(0)));
    if (!engine.up) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kPacedFrames; ++i) FlipOutputScreen();
}
BENCHMARK(BM_PresentFrames)->ArgName("vblank")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// A clear of the back buffer and an unpaced flip; 32 bits is the reference of 16.
void BM_ClearAndFlip(benchmark::State& state) {
    WindowedEngine engine(0, int(state.range(0)), int(state.range(1)));
    if (!engine.up || SetDrawTarget(-2) != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    for (auto _ : state) {
        ClearDrawTargetImage();
        FlipOutputScreen();
    }
}
BENCHMARK(BM_ClearAndFlip)
    ->ArgNames({"bits", "windowed"})
    ->Args({32, 1})
    ->Args({16, 1})
    ->Args({32, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMicrosecond);

// 200 short lines on one draw target (the front buffer -4 or the back buffer -2), no flip; the
// back buffer is the reference of the front.
void BM_ShortLines(benchmark::State& state) {
    const int target = int(state.range(0)), bits = int(state.range(1)), windowed = bits == 32;
    WindowedEngine engine(0, bits, windowed, int(state.range(2)));
    if (!engine.up || SetDrawTarget(target) != 0) {
        state.SkipWithError("the engine did not start");
        return;
    }
    const uint32_t colour = MakeScreenColorValue(255, 255, 0);
    for (auto _ : state)
        for (int i = 0; i < kLines; ++i) {
            const int x = (i * 37) % (kWidth - 20), y = (i * 53) % (kHeight - 20);
            DrawColorLine(x, y, x + 12, y + 7, colour, 1);
        }
}
BENCHMARK(BM_ShortLines)
    ->ArgNames({"target", "bits", "software"})
    ->Args({-2, 32, 0})
    ->Args({-4, 32, 0})
    ->Args({-2, 16, 0})
    ->Args({-4, 16, 0})
    ->Args({-2, 32, 1})
    ->Args({-4, 32, 1})
    ->Args({-2, 16, 1})
    ->Args({-4, 16, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
