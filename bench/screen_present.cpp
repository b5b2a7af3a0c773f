// One windowed present of an 800 x 600 x 32 frame (the back buffer copied to the primary and
// shown in the window) against a memcpy of the same frame; and 120 frames paced by the
// vertical blank against the same 120 unpaced.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kPacedFrames = 120;

// The engine started windowed at 800 x 600 x 32 for the length of one benchmark.
struct WindowedEngine {
    bool up = false;
    explicit WindowedEngine(int vblankWait) {
        Settings().windowed = 1;
        ChangeScreenMode(kWidth, kHeight, 32, 60);
        up = InitializeLibrary() == 0;
        SetFlipVBlankWait(vblankWait);
    }
    ~WindowedEngine() {
        if (up) TerminateLibrary();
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

}  // namespace
