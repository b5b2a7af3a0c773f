// A program's own threads beside a main thread that draws and presents its frames: the lone call
// (GetMilliTime a millisecond apart) and its mean wait, and how many calls two threads get through
// one after another, while the main thread presents paced by the vertical blank; the reference is
// the same run with the blank wait off (SetFlipVBlankWait(0)), on the surface road and the 3D
// device, windowed 800 x 600 x 32. Counters: frames, lone_mean_us, lone_max_us, calls_each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "headless_engine.h"
#include "platform/d3d/d3d.h"
#include "platform/system/system.h"

namespace {

constexpr int kRunMs = 2000;

struct Engine {
    Engine(bool device, int vblankWait) {
        if (device) AllowSoftwareDevice();
        plat::d3d::SimulateNoContextForTests(!device);
        StartHeadlessEngine(800, 600, false);
        SetFlipVBlankWait(vblankWait);
    }
    ~Engine() {
        TerminateLibrary();
        plat::d3d::SimulateNoContextForTests(false);
    }
};

// The main thread's frames until done: messages, a clear, boxes and the present.
int DrawFrames(const std::atomic<bool>& done) {
    int frames = 0;
    for (; !done.load(); ++frames) {
        ProcessMessage();
        ClearDrawTargetImage();
        for (int box = 0; box < 8; ++box)
            DrawColorBox(box * 90, frames % 500, box * 90 + 80, frames % 500 + 80, 0xFF8000, 1);
        FlipOutputScreen();
    }
    return frames;
}

// The surface road and the device, each with the blank wait on (the case under measure) and off
// (the reference: nothing to wait for).
void OnEachRoadWithAndWithoutTheBlank(benchmark::internal::Benchmark* b) {
    b->ArgNames({"device", "vblank"})
        ->Args({0, 1})
        ->Args({0, 0})
        ->Args({1, 1})
        ->Args({1, 0})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

// range(0): 1 the device, 0 the surface road; range(1): the blank wait.
void BM_LoneCallBesidePresent(benchmark::State& state) {
    Engine engine(state.range(0) == 1, int(state.range(1)));
    for (auto _ : state) {
        std::atomic<bool> done{false};
        uint64_t total = 0, longest = 0;
        int calls = 0;
        std::thread worker([&] {
            for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < uint32_t(kRunMs);
                 ++calls) {
                const uint64_t before = plat::MicroClock();
                benchmark::DoNotOptimize(GetMilliTime(0));
                const uint64_t took = plat::MicroClock() - before;
                total += took;
                longest = std::max(longest, took);
                plat::SleepMs(1);
            }
            done.store(true);
        });
        state.counters["frames"] = DrawFrames(done);
        worker.join();
        state.counters["lone_mean_us"] = calls ? double(total) / calls : 0;
        state.counters["lone_max_us"] = double(longest);
    }
}
BENCHMARK(BM_LoneCallBesidePresent)->Apply(OnEachRoadWithAndWithoutTheBlank);

// Two program threads calling entries one after another (a query and a small draw-free step).
void BM_TwoThreadsBesidePresent(benchmark::State& state) {
    Engine engine(state.range(0) == 1, int(state.range(1)));
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> running{2};
        std::vector<int> calls(2, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < 2; ++t)
            workers.emplace_back([&, t] {
                for (uint32_t start = plat::MilliClock(); plat::MilliClock() - start < uint32_t(kRunMs);) {
                    int w = 0, h = 0;
                    QueryScreenSize(&w, &h);
                    benchmark::DoNotOptimize(GetRandomInRange(100));
                    calls[size_t(t)] += 2;
                }
                if (--running == 0) done.store(true);
            });
        state.counters["frames"] = DrawFrames(done);
        for (std::thread& w : workers) w.join();
        state.counters["calls_each"] = (calls[0] + calls[1]) / 2.0;
    }
}
BENCHMARK(BM_TwoThreadsBesidePresent)->Apply(OnEachRoadWithAndWithoutTheBlank);

}  // namespace
