// Circles and ellipses of any radii on a 320 x 240 back buffer in software rendering, beside
// their reference in the same run: a filled circle of radius 100 wholly inside the screen
// (about 31,400 pixels). Each shape's items are the pixels it can touch in the draw area, so
// the time per item of every row should stay near the reference's, whatever the radii.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>

#include "QvLib.h"
#include "headless_engine.h"

namespace {

constexpr int kW = 320, kH = 240;

void Start() {
    static const bool started = [] {
        StartHeadlessEngine(kW, kH, true);
        return true;
    }();
    (void)started;
}

struct Shape {
    int x, y, rx, ry, fill;
    int64_t pixels;  // what it can touch in the draw area
};

void Run(benchmark::State& state, Shape s) {
    Start();
    for (auto _ : state) {
        const int result = s.rx == s.ry ? DrawColorCircle(s.x, s.y, s.rx, 0x123456, s.fill)
                                        : DrawColorEllipse(s.x, s.y, s.rx, s.ry, 0x123456, s.fill);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * std::max<int64_t>(s.pixels, 1));
}

// The reference.
void BM_FilledCircleRadius100Reference(benchmark::State& state) {
    Run(state, {160, 120, 100, 100, 1, 31417});
}
BENCHMARK(BM_FilledCircleRadius100Reference)->Unit(benchmark::kMicrosecond);

// Covers the whole screen.
void BM_FilledCircleRadiusIntMax(benchmark::State& state) {
    Run(state, {160, 120, INT_MAX, INT_MAX, 1, kW * kH});
}
BENCHMARK(BM_FilledCircleRadiusIntMax)->Unit(benchmark::kMicrosecond);

// Its edge crosses the screen: one row of points a column at most.
void BM_OutlineCircleRadiusBillionCrossing(benchmark::State& state) {
    Run(state, {160, 120 + 1000000000, 1000000000, 1000000000, 0, kW});
}
BENCHMARK(BM_OutlineCircleRadiusBillionCrossing)->Unit(benchmark::kMicrosecond);

// Its top cap shows: the rows of a filled circle far below the screen.
void BM_FilledCircleRadiusBillionCap(benchmark::State& state) {
    Run(state, {160, 100 + 1000000000, 1000000000, 1000000000, 1, kW * (kH - 100)});
}
BENCHMARK(BM_FilledCircleRadiusBillionCap)->Unit(benchmark::kMicrosecond);

// Wholly outside: nothing to touch, so the time is the call's own.
void BM_FilledCircleRadiusIntMaxOutside(benchmark::State& state) {
    Run(state, {INT_MIN, INT_MIN, INT_MAX / 2, INT_MAX / 2, 1, 1});
}
BENCHMARK(BM_FilledCircleRadiusIntMaxOutside)->Unit(benchmark::kMicrosecond);

// Narrow and tall: five columns down the screen.
void BM_FilledEllipse2By60000(benchmark::State& state) {
    Run(state, {160, 120, 2, 60000, 1, 5 * kH});
}
BENCHMARK(BM_FilledEllipse2By60000)->Unit(benchmark::kMicrosecond);

// Wide and flat: the whole screen's rows, each its full width.
void BM_FilledEllipse60000By2000(benchmark::State& state) {
    Run(state, {160, 120, 60000, 2000, 1, kW * kH});
}
BENCHMARK(BM_FilledEllipse60000By2000)->Unit(benchmark::kMicrosecond);

// As wide as the int range and one pixel high, filled and outlined: its middle row crosses the
// screen.
void BM_FilledEllipseIntMaxBy1(benchmark::State& state) {
    Run(state, {160, 120, INT_MAX, 1, 1, kW + 2});
}
BENCHMARK(BM_FilledEllipseIntMaxBy1)->Unit(benchmark::kMicrosecond);

void BM_OutlineEllipseIntMaxBy1(benchmark::State& state) {
    Run(state, {160, 120, INT_MAX, 1, 0, kW + 1});
}
BENCHMARK(BM_OutlineEllipseIntMaxBy1)->Unit(benchmark::kMicrosecond);

// Huge in both radii, centred on the screen.
void BM_OutlineEllipseIntMaxByHalf(benchmark::State& state) {
    Run(state, {160, 120, INT_MAX, INT_MAX / 2, 0, 1});
}
BENCHMARK(BM_OutlineEllipseIntMaxByHalf)->Unit(benchmark::kMicrosecond);

}  // namespace
