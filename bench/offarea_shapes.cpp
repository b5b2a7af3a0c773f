// Circles and ellipses off the draw area, or reaching onto it from far away, on a 320 x 240 back
// buffer, beside their references in the same run: the same entry drawing an on-area shape of
// the size that shows. The road is QV_BENCH_ROAD: software (default), surfaces or device.
// Wholly off shapes should cost about a call that draws nothing; shapes reaching onto the area
// from 2^22 to 2^31 rows away should cost about what their visible rows cost in the reference.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "headless_engine.h"

namespace {

constexpr int kW = 320, kH = 240;

void Start() {
    static const bool started = [] {
        const char* road = std::getenv("QV_BENCH_ROAD");
        const std::string name = road ? road : "software";
        // Without the allowance the engine leaves a software GL unused and draws on surfaces.
        if (name == "device") AllowSoftwareDevice();
        StartHeadlessEngine(kW, kH, name == "software");
        return true;
    }();
    (void)started;
}

struct Shape {
    bool circle;
    int x, y, rx, ry, fill;
};

// The device's queued work is finished before the next benchmark starts, so that none is
// timed in another's first calls.
void Drain() {
    if (!GetCurrentDirect3DDevice()) return;
    FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    if (LockGraphPixels(-2, &pitch, &pixels, nullptr) == 0) UnlockGraphPixels(-2);
}

void Run(benchmark::State& state, Shape s) {
    Start();
    for (auto _ : state) {
        const int result = s.circle ? DrawColorCircle(s.x, s.y, s.rx, 0x123456, s.fill)
                                    : DrawColorEllipse(s.x, s.y, s.rx, s.ry, 0x123456, s.fill);
        benchmark::DoNotOptimize(result);
    }
    Drain();
}

constexpr int k22 = 1 << 22, k30 = 1 << 30;

// ---- references: what shows, drawn on the area
// The bottom 100 rows of a wide ellipse, each across the screen.
void BM_Reference_FilledEllipseBand100Rows(benchmark::State& state) {
    Run(state, {false, 160, 0, 400, 100, 1});
}
BENCHMARK(BM_Reference_FilledEllipseBand100Rows)->Unit(benchmark::kMicrosecond);
void BM_Reference_OutlineEllipseBand100Rows(benchmark::State& state) {
    Run(state, {false, 160, 0, 400, 100, 0});
}
BENCHMARK(BM_Reference_OutlineEllipseBand100Rows)->Unit(benchmark::kMicrosecond);
// A call that draws nothing: a radius of -1.
void BM_Reference_NegativeRadius(benchmark::State& state) {
    Run(state, {false, 160, 120, -1, 5, 1});
}
BENCHMARK(BM_Reference_NegativeRadius)->Unit(benchmark::kMicrosecond);

// ---- wholly off the area
void BM_Off_FilledEllipseIntMaxAtTheRangesTop(benchmark::State& state) {
    Run(state, {false, 320, INT_MIN, INT_MAX, INT_MAX, 1});
}
BENCHMARK(BM_Off_FilledEllipseIntMaxAtTheRangesTop)->Unit(benchmark::kMicrosecond);
void BM_Off_OutlineEllipse2Pow20RowsAbove(benchmark::State& state) {
    Run(state, {false, 160, -(1 << 21), 1 << 20, 1 << 20, 0});
}
BENCHMARK(BM_Off_OutlineEllipse2Pow20RowsAbove)->Unit(benchmark::kMicrosecond);
void BM_Off_FilledEllipseIntMaxBy2Pow22Above(benchmark::State& state) {
    Run(state, {false, 160, -2 * k22, INT_MAX, k22, 1});
}
BENCHMARK(BM_Off_FilledEllipseIntMaxBy2Pow22Above)->Unit(benchmark::kMicrosecond);
void BM_Off_FilledCircleIntMaxLeft(benchmark::State& state) {
    Run(state, {true, INT_MIN, 120, INT_MAX, INT_MAX, 1});
}
BENCHMARK(BM_Off_FilledCircleIntMaxLeft)->Unit(benchmark::kMicrosecond);

// ---- reaching onto the area from far away: the last 100 rows show
void BM_Far_FilledEllipseIntMaxBy2Pow22(benchmark::State& state) {
    Run(state, {false, 160, -k22 + 100, INT_MAX, k22, 1});
}
BENCHMARK(BM_Far_FilledEllipseIntMaxBy2Pow22)->Unit(benchmark::kMicrosecond);
void BM_Far_OutlineEllipseIntMaxBy2Pow22(benchmark::State& state) {
    Run(state, {false, 160, -k22 + 100, INT_MAX, k22, 0});
}
BENCHMARK(BM_Far_OutlineEllipseIntMaxBy2Pow22)->Unit(benchmark::kMicrosecond);
void BM_Far_FilledEllipseRound2Pow22(benchmark::State& state) {
    Run(state, {false, 160, -k22 + 100, k22, k22, 1});
}
BENCHMARK(BM_Far_FilledEllipseRound2Pow22)->Unit(benchmark::kMicrosecond);
void BM_Far_OutlineEllipseRoundIntMax(benchmark::State& state) {
    Run(state, {false, 160, -INT_MAX + 100, INT_MAX, INT_MAX, 0});
}
BENCHMARK(BM_Far_OutlineEllipseRoundIntMax)->Unit(benchmark::kMicrosecond);
void BM_Far_FilledEllipseTall5By2Pow30(benchmark::State& state) {
    Run(state, {false, 160, -k30 + 100, 5, k30, 1});
}
BENCHMARK(BM_Far_FilledEllipseTall5By2Pow30)->Unit(benchmark::kMicrosecond);
void BM_Far_FilledCircleIntMax(benchmark::State& state) {
    Run(state, {true, 160, -INT_MAX + 100, INT_MAX, INT_MAX, 1});
}
BENCHMARK(BM_Far_FilledCircleIntMax)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- other shapes off the area or reaching onto it from far away
template <class Draw>
void RunOther(benchmark::State& state, Draw draw) {
    Start();
    for (auto _ : state) benchmark::DoNotOptimize(draw());
    Drain();
}
void BM_Reference_FilledTriangleOnArea(benchmark::State& state) {
    RunOther(state, [] { return DrawColorTriangle(0, 0, 320, 0, 160, 100, 0x123456, 1); });
}
BENCHMARK(BM_Reference_FilledTriangleOnArea)->Unit(benchmark::kMicrosecond);
void BM_Off_FilledTriangleFarAbove(benchmark::State& state) {
    RunOther(state,
             [] { return DrawColorTriangle(INT_MIN, INT_MIN, INT_MAX, INT_MIN, 0, -k30, 0x123456, 1); });
}
BENCHMARK(BM_Off_FilledTriangleFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_FilledTriangleFromFarAbove(benchmark::State& state) {
    RunOther(state, [] { return DrawColorTriangle(-k30, INT_MIN, k30, INT_MIN, 160, 100, 0x123456, 1); });
}
BENCHMARK(BM_Far_FilledTriangleFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_OutlineTriangleFromFarAbove(benchmark::State& state) {
    RunOther(state, [] { return DrawColorTriangle(-k30, INT_MIN, k30, INT_MIN, 160, 100, 0x123456, 0); });
}
BENCHMARK(BM_Far_OutlineTriangleFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_ThickLineFromFarAbove(benchmark::State& state) {
    RunOther(state, [] { return DrawColorLine(160, INT_MIN, 160, 100, 0x123456, 9); });
}
BENCHMARK(BM_Far_ThickLineFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Off_ThickLineFarLeft(benchmark::State& state) {
    RunOther(state, [] { return DrawColorLine(INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX, 0x123456, 9); });
}
BENCHMARK(BM_Off_ThickLineFarLeft)->Unit(benchmark::kMicrosecond);
void BM_Far_LineFromFarAbove(benchmark::State& state) {
    RunOther(state, [] { return DrawColorLine(INT_MIN, INT_MIN, 160, 100, 0x123456, 1); });
}
BENCHMARK(BM_Far_LineFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_FilledBoxFromFarAbove(benchmark::State& state) {
    RunOther(state, [] { return DrawColorBox(INT_MIN, INT_MIN, INT_MAX, 100, 0x123456, 1); });
}
BENCHMARK(BM_Far_FilledBoxFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_BoxFrameRange(benchmark::State& state) {
    RunOther(state, [] { return DrawColorBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0x123456, 0); });
}
BENCHMARK(BM_Far_BoxFrameRange)->Unit(benchmark::kMicrosecond);
void BM_Far_PolygonFromFarAbove(benchmark::State& state) {
    static const Vertex2D fan[4] = {{160, 100, 0, 0, 1, 2, 3, 255},
                                    {-1e9f, -2e9f, 0, 0, 1, 2, 3, 255},
                                    {1e9f, -2e9f, 0, 0, 1, 2, 3, 255},
                                    {1e9f, -1e9f, 0, 0, 1, 2, 3, 255}};
    RunOther(state, [] { return DrawVertexList2D(fan, 4, 6, -5, 0); });
}
BENCHMARK(BM_Far_PolygonFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Far_LineArrayFromFarAbove(benchmark::State& state) {
    static const LineArrayEntry lines[2] = {{INT_MIN, INT_MIN, 160, 100, 0x123456, 255},
                                            {INT_MAX, INT_MIN, 0, 239, 0x123456, 255}};
    RunOther(state, [] { return DrawColorLineArray(lines, 2); });
}
BENCHMARK(BM_Far_LineArrayFromFarAbove)->Unit(benchmark::kMicrosecond);
void BM_Off_PixelArrayFarOff(benchmark::State& state) {
    static const PixelArrayEntry pixels[2] = {{INT_MIN, INT_MIN, 0x123456, 255}, {INT_MAX, 5, 0x123456, 255}};
    RunOther(state, [] { return DrawColorPixelArray(pixels, 2); });
}
BENCHMARK(BM_Off_PixelArrayFarOff)->Unit(benchmark::kMicrosecond);
