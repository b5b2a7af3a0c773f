// How long the program waits in TerminateLibrary after its own quit (Escape in a game loop),
// beside its reference: the same shut-down after the window's close button was pressed, where
// the window is already on its way out when the call begins. A fresh start-up comes before
// each shut-down, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "platform/window/window.h"

namespace {

void StartWindowed() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ChangeWindowMode(1);
    if (InitializeLibrary() != 0) std::abort();
    ProcessMessage();
}

void BM_TerminateLibrary(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        StartWindowed();
        state.ResumeTiming();
        TerminateLibrary();
    }
}
BENCHMARK(BM_TerminateLibrary)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reference: the close button pressed first, then the pass that takes it, then the shut-down.
void BM_TerminateAfterCloseButton_Reference(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        StartWindowed();
        state.ResumeTiming();
        plat::InjectCloseRequest(Settings().mainWindow);
        ProcessMessage();
        TerminateLibrary();
    }
}
BENCHMARK(BM_TerminateAfterCloseButton_Reference)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
