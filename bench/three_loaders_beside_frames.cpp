// Three program threads load a 3,000 x 3,000 picture each with LoadGraphFile, four times over
// (each graph deleted once loaded, as a game that moves on from a level does), while the main
// thread runs its frames (ProcessMessage, a clear, boxes, FlipOutputScreen) on the 2D surface road
// (a machine where no GL context can be had), windowed 800 x 600 x 32. The references, in the
// same run: the frames alone, and the frames beside three threads that read the same files with
// plain fread outside the engine (what the disk and the processors take from the frames by
// themselves). Counters, for each of the three (alone_, fread_, loading_): the frames, the longest
// frame and the 50th, 90th and 99th percentiles of the frame time, in milliseconds, and the
// longest frame less the time the main thread stood ready to run with no core free
// (_longest_own_ms); loads and load_mean_ms for the engine's loaders. On a busy machine run it a
// few times, or ahead of the machine's other work (as root: chrt -f 10).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "QvLib.h"
#include "bench_png.h"
#include "headless_engine.h"
#include "platform/d3d/d3d.h"
#include "platform/system/system.h"

namespace {

constexpr int kSide = 3000;
constexpr int kLoaders = 3;
constexpr int kLoadsEach = 4;
constexpr int kAloneMs = 1500;
constexpr size_t kFreadSlice = 256 << 10;

// An opaque picture of gradients with a little noise, as a photograph or a painted background
// compresses (a few megabytes).
std::vector<uint8_t> MakePng(int seed) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(kSide) * (kSide * 3 + 1));
    uint32_t noise = 12345u + uint32_t(seed) * 7919u;
    for (int y = 0; y < kSide; ++y) {
        raw.push_back(0);
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28);
            raw.push_back(uint8_t((x + seed * 40) / 12 + n));
            raw.push_back(uint8_t((y + x / 3) / 15 + n));
            raw.push_back(uint8_t((x ^ y) + n));
        }
    }
    return benchpng::Png(kSide, kSide, 2, raw, 1);
}

std::string PictureName(int i) {
    return "bench_three_loaders_" + std::to_string(i) + ".png";
}

size_t WritePictures() {
    size_t bytes = 0;
    for (int i = 0; i < kLoaders; ++i) {
        const std::vector<uint8_t> png = MakePng(i);
        FILE* f = std::fopen(PictureName(i).c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
        bytes += png.size();
    }
    return bytes / kLoaders;
}

// The surface road: no GL context, whatever the machine has.
struct Engine {
    Engine() {
        plat::d3d::SimulateNoContextForTests(true);
        StartHeadlessEngine(800, 600, false);
    }
    ~Engine() {
        TerminateLibrary();
        plat::d3d::SimulateNoContextForTests(false);
    }
};

// The calling thread's run delay so far (the time it stood ready with no core to run on), in
// nanoseconds.
uint64_t RunDelayNs() {
    unsigned long long ran = 0, waited = 0;
    if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
        if (std::fscanf(f, "%llu %llu", &ran, &waited) != 2) waited = 0;
        std::fclose(f);
    }
    return waited;
}

struct Frames {
    std::vector<double> ms;     // each frame's time
    std::vector<double> ownMs;  // the same less the main thread's run delay meanwhile
};

// The frames until done: messages, a clear, boxes and the present.
Frames DrawFrames(const std::atomic<bool>& done) {
    Frames frames;
    for (int n = 0; !done.load(); ++n) {
        const uint64_t delayed = RunDelayNs();
        const uint64_t before = plat::MicroClock();
        ProcessMessage();
        ClearDrawTargetImage();
        for (int box = 0; box < 8; ++box)
            DrawColorBox(box * 90, n % 500, box * 90 + 80, n % 500 + 80, MakeScreenColorValue(255, 128, 0),
                         1);
        FlipOutputScreen();
        const double ms = double(plat::MicroClock() - before) / 1000.0;
        frames.ms.push_back(ms);
        frames.ownMs.push_back(std::max(0.0, ms - double(RunDelayNs() - delayed) / 1e6));
    }
    return frames;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

void Report(benchmark::State& state, const std::string& prefix, const Frames& frames) {
    state.counters[prefix + "_frames"] = double(frames.ms.size());
    state.counters[prefix + "_longest_ms"] = Percentile(frames.ms, 1);
    state.counters[prefix + "_p50_ms"] = Percentile(frames.ms, 0.5);
    state.counters[prefix + "_p90_ms"] = Percentile(frames.ms, 0.9);
    state.counters[prefix + "_p99_ms"] = Percentile(frames.ms, 0.99);
    state.counters[prefix + "_longest_own_ms"] = Percentile(frames.ownMs, 1);
}

// The frames while kLoaders threads each run load on their picture kLoadsEach times.
template <class Load>
Frames FramesBeside(Load load) {
    std::atomic<bool> done{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kLoaders; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLoadsEach; ++i) load(PictureName(t));
            if (++finished == kLoaders) done.store(true);
        });
    Frames frames = DrawFrames(done);
    for (std::thread& thread : threads) thread.join();
    return frames;
}

// The file read whole with fread in the slices the engine reads, outside the engine.
void FreadWhole(const std::string& name) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) std::abort();
    std::vector<uint8_t> bytes;
    size_t got = 0;
    do {
        bytes.resize(got + kFreadSlice);
        got += std::fread(bytes.data() + got, 1, kFreadSlice, f);
    } while (got == bytes.size());
    std::fclose(f);
    benchmark::DoNotOptimize(bytes.data());
}

void BM_ThreeLoadersBesideFrames(benchmark::State& state) {
    const size_t fileBytes = WritePictures();
    Engine engine;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread timer([&] {
            plat::SleepMs(kAloneMs);
            done.store(true);
        });
        const Frames alone = DrawFrames(done);
        timer.join();
        const Frames freads = FramesBeside(FreadWhole);
        std::atomic<int> loads{0};
        std::atomic<uint64_t> loadMicros{0};
        const Frames loading = FramesBeside([&](const std::string& name) {
            const uint64_t before = plat::MicroClock();
            const int graph = LoadGraphFile(name.c_str(), 0);
            loadMicros += plat::MicroClock() - before;
            if (graph <= 0) std::abort();
            ++loads;
            DeleteGraphHandle(graph, 0);
        });
        Report(state, "alone", alone);
        Report(state, "fread", freads);
        Report(state, "loading", loading);
        state.counters["loads"] = loads.load();
        state.counters["load_mean_ms"] = loads ? double(loadMicros.load()) / loads / 1000.0 : 0;
        state.counters["file_mb"] = double(fileBytes) / double(1 << 20);
    }
    for (int i = 0; i < kLoaders; ++i) std::remove(PictureName(i).c_str());
}
BENCHMARK(BM_ThreeLoadersBesideFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
