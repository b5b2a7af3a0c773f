// Drawing on the front buffer on the 3D device, as a program without frames of its own does:
// bursts of 200 small boxes, each burst's boxes shown in the window by the engine, read back from
// the device at most once a display refresh (the counter gives the read-backs a refresh). Beside
// it the reference: the same boxes drawn on the back buffer and presented as one frame, unpaced,
// the road a game takes (its time is what the front buffer's showing must leave alone).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "headless_engine.h"
#include "platform/d3d/d3d.h"
#include "platform/display/display.h"
#include "platform/system/system.h"

namespace {

constexpr int kW = 640, kH = 480, kBoxes = 200;

void DrawBoxes(uint32_t colour) {
    for (int i = 0; i < kBoxes; i++) {
        const int x = (i * 37) % (kW - 8), y = (i * 23) % (kH - 8);
        DrawFilledColorBox(x, y, x + 8, y + 8, colour);
    }
}

bool StartDevice(benchmark::State& state) {
    AllowSoftwareDevice();
    StartHeadlessEngine(kW, kH, false);
    if (GetCurrentDirect3DDevice()) return true;
    state.SkipWithError("no GL context");
    TerminateLibrary();
    return false;
}

void BM_DeviceFrontBufferBoxes(benchmark::State& state) {
    if (!StartDevice(state)) return;
    SetDrawTarget(-4);
    const uint32_t colour = MakeScreenColorValue(200, 120, 40);
    plat::d3d::ResetSyncCounters();
    const uint64_t start = plat::MicroClock();
    for (auto _ : state) DrawBoxes(colour);
    const double refreshes = double(plat::MicroClock() - start) / double(plat::dd::DisplayPeriodMicros());
    const plat::d3d::SyncCounters sync = plat::d3d::GetSyncCounters();
    state.counters["read_backs_a_refresh"] = refreshes > 0 ? double(sync.readBacks) / refreshes : 0.0;
    state.SetItemsProcessed(state.iterations() * kBoxes);
    TerminateLibrary();
}
BENCHMARK(BM_DeviceFrontBufferBoxes)->Unit(benchmark::kMillisecond);

void BM_DeviceBackBufferBoxesPresented(benchmark::State& state) {
    if (!StartDevice(state)) return;
    SetFlipVBlankWait(0);
    const uint32_t colour = MakeScreenColorValue(200, 120, 40);
    for (auto _ : state) {
        DrawBoxes(colour);
        FlipOutputScreen();
    }
    state.SetItemsProcessed(state.iterations() * kBoxes);
    SetFlipVBlankWait(1);
    TerminateLibrary();
}
BENCHMARK(BM_DeviceBackBufferBoxesPresented)->Unit(benchmark::kMillisecond);

}  // namespace
