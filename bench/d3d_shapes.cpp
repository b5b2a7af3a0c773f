// The colour shapes through the 3D device against the software path, on the 640 x 480 back
// buffer of a running engine on display surfaces: 1000 filled circles of radius 100, 1000 lines
// of every slope (each drawn run by run on the device, as the 2D roads step it), and a set of
// 100,000 points. The device's runs end with the buffer read back into memory, so that the
// drawing they started is finished and seen, as a lock of the screen would see it.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/library_lock.h"
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "headless_engine.h"
#include "platform/display/display.h"
#include "screen/screen.h"

namespace {

constexpr int kW = 640, kH = 480, kCircles = 1000, kRadius = 100, kLines = 1000, kPoints = 100000;

// The engine started once, with the device start-up brings drawing on the back buffer it
// selects; use3D picks the road.
void Start(bool use3D) {
    static bool started = false;
    if (!started) {
        AllowSoftwareDevice();
        StartHeadlessEngine(kW, kH, false);
        if (!GetCurrentDirect3DDevice()) std::abort();
        started = true;
    }
    EnterLibraryLock();
    SetDirect3DInUseFlag_NoLock(use3D ? 1 : 0);
    LeaveLibraryLock();
    if (IsUsingTextureGraphs() != (use3D ? 1 : 0)) std::abort();
}

void ReadBack() {
    plat::dd::Surface* back = screen::GetScreenBackSurface_NoLock();
    plat::dd::LockInfo info;
    plat::dd::Lock(back, nullptr, info);
    benchmark::DoNotOptimize(info.pixels);
    plat::dd::Unlock(back);
}

void Circles(benchmark::State& state, bool use3D) {
    Start(use3D);
    const uint32_t colour = MakeScreenColorValue(200, 120, 40);
    for (auto _ : state) {
        for (int i = 0; i < kCircles; i++)
            DrawColorCircle(kRadius + (i * 37) % (kW - 2 * kRadius), kRadius + (i * 53) % (kH - 2 * kRadius),
                            kRadius, colour, 1);
        if (use3D) ReadBack();
    }
    state.SetItemsProcessed(state.iterations() * kCircles);
}
void BM_DeviceFilledCircles(benchmark::State& state) {
    Circles(state, true);
}
void BM_SoftwareFilledCircles(benchmark::State& state) {
    Circles(state, false);
}
BENCHMARK(BM_DeviceFilledCircles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SoftwareFilledCircles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Lines(benchmark::State& state, bool use3D) {
    Start(use3D);
    const uint32_t colour = MakeScreenColorValue(120, 40, 200);
    for (auto _ : state) {
        for (int i = 0; i < kLines; i++)
            DrawColorLine((i * 37) % kW, (i * 53) % kH, (i * 101 + 320) % kW, (i * 211 + 240) % kH, colour,
                          1);
        if (use3D) ReadBack();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
void BM_DeviceLines(benchmark::State& state) {
    Lines(state, true);
}
void BM_SoftwareLines(benchmark::State& state) {
    Lines(state, false);
}
BENCHMARK(BM_DeviceLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SoftwareLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Points(benchmark::State& state, bool use3D) {
    Start(use3D);
    const uint32_t colour = MakeScreenColorValue(40, 200, 120);
    std::vector<PixelArrayEntry> points(kPoints);
    for (int i = 0; i < kPoints; i++)
        points[size_t(i)] =
            PixelArrayEntry{int(int64_t(i) * 7919 % kW), int(int64_t(i) * 104729 % kH), colour, 255};
    for (auto _ : state) {
        DrawColorPixelArray(points.data(), kPoints);
        if (use3D) ReadBack();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
void BM_DevicePointSet(benchmark::State& state) {
    Points(state, true);
}
void BM_SoftwarePointSet(benchmark::State& state) {
    Points(state, false);
}
BENCHMARK(BM_DevicePointSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SoftwarePointSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
