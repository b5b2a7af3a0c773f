// A loading screen fed by a program thread: the main thread draws and presents its frames
// (paced by the vertical blank) while another thread loads 1024 x 1024 RGBA PNG pictures one
// after another with LoadGraphFile, keeping them as a game does. The reference is the same main loop
// alone, in the same run, just before. On the surface road and the 3D device, windowed
// 800 x 600 x 32. Counters: fps_alone and longest_alone_ms (the reference), fps_loading and
// longest_loading_ms beside the loader, loads and load_mean_ms.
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

constexpr int kSide = 1024;
constexpr int kPictures = 4;
constexpr int kLoads = 12;
constexpr int kAloneMs = 1500;

// A picture of gradients with a little noise, as photographs and painted backgrounds compress.
std::vector<uint8_t> MakePng(int seed) {
    std::vector<uint8_t> raw;
    raw.reserve(size_t(kSide) * (kSide * 4 + 1));
    uint32_t noise = 12345u + uint32_t(seed) * 7919u;
    for (int y = 0; y < kSide; ++y) {
        raw.push_back(0);
        for (int x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int(noise >> 28);
            raw.push_back(uint8_t((x + seed * 40) / 4 + n));
            raw.push_back(uint8_t((y + x / 3) / 5 + n));
            raw.push_back(uint8_t((x ^ y) + n));
            raw.push_back(uint8_t(255 - (y / 8) - n));
        }
    }
    return benchpng::Png(kSide, kSide, 6, raw, 6);
}

std::string PictureName(int i) {
    return "bench_load_picture_" + std::to_string(i) + ".png";
}

void WritePictures() {
    for (int i = 0; i < kPictures; ++i) {
        const std::vector<uint8_t> png = MakePng(i);
        FILE* f = std::fopen(PictureName(i).c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

struct Engine {
    explicit Engine(bool device) {
        if (device) AllowSoftwareDevice();
        plat::d3d::SimulateNoContextForTests(!device);
        StartHeadlessEngine(800, 600, false);
    }
    ~Engine() {
        TerminateLibrary();
        plat::d3d::SimulateNoContextForTests(false);
    }
};

struct FrameRun {
    int frames = 0;
    uint64_t micros = 0;
    uint64_t longest = 0;
};

// The main thread's frames until done: messages, a clear, boxes and the present.
FrameRun DrawFrames(const std::atomic<bool>& done) {
    FrameRun run;
    const uint64_t start = plat::MicroClock();
    for (; !done.load(); ++run.frames) {
        const uint64_t before = plat::MicroClock();
        ProcessMessage();
        ClearDrawTargetImage();
        for (int box = 0; box < 8; ++box)
            DrawColorBox(box * 90, run.frames % 500, box * 90 + 80, run.frames % 500 + 80, 0xFF8000, 1);
        FlipOutputScreen();
        run.longest = std::max(run.longest, plat::MicroClock() - before);
    }
    run.micros = plat::MicroClock() - start;
    return run;
}

double FramesPerSecond(const FrameRun& run) {
    return run.micros ? run.frames * 1e6 / double(run.micros) : 0;
}

// range(0): 1 the device, 0 the surface road.
void BM_LoadsBesideFrames(benchmark::State& state) {
    Engine engine(state.range(0) == 1);
    WritePictures();
    for (auto _ : state) {
        // The reference: the main loop alone.
        std::atomic<bool> done{false};
        std::thread timer([&] {
            plat::SleepMs(kAloneMs);
            done.store(true);
        });
        const FrameRun alone = DrawFrames(done);
        timer.join();
        // Beside the loader.
        done.store(false);
        uint64_t loadMicros = 0;
        int loads = 0;
        std::vector<int> graphs;
        std::thread loader([&] {
            for (; loads < kLoads; ++loads) {
                const uint64_t before = plat::MicroClock();
                const int graph = LoadGraphFile(PictureName(loads % kPictures).c_str(), 0);
                loadMicros += plat::MicroClock() - before;
                if (graph <= 0) std::abort();
                graphs.push_back(graph);
            }
            done.store(true);
        });
        const FrameRun loading = DrawFrames(done);
        loader.join();
        for (int graph : graphs) DeleteGraphHandle(graph, 0);
        state.counters["fps_alone"] = FramesPerSecond(alone);
        state.counters["longest_alone_ms"] = double(alone.longest) / 1000.0;
        state.counters["fps_loading"] = FramesPerSecond(loading);
        state.counters["longest_loading_ms"] = double(loading.longest) / 1000.0;
        state.counters["loads"] = loads;
        state.counters["load_mean_ms"] = loads ? double(loadMicros) / loads / 1000.0 : 0;
    }
    for (int i = 0; i < kPictures; ++i) std::remove(PictureName(i).c_str());
}
BENCHMARK(BM_LoadsBesideFrames)
    ->ArgName("device")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
