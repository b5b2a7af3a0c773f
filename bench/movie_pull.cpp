// Playing a 5 s 640 x 480 MPEG-4 movie at 30 frames a second into a graph drawn and presented
// every screen frame, beside the reference: `ffmpeg -i movie -f null -` decoding the same file.
// Then 2 s H.264 movies of 3840 x 2160 and 1920 x 1080 at 30 frames a second, drawn every pass
// of the program's loop on each road (the one start-up picks on this machine, the 2D surface
// road, software rendering, the 3D device on whatever GL there is): the passes a second
// (passes_per_s), the movie's frames drawn a second (frames_per_s: a pass draws at most one new
// frame, the movie has 60) and the longest pass (max_pass_ms), beside ffmpeg decoding and
// converting the same file to 32-bit pixels on one thread (its frames_per_s).
// A movie plays in real time, so the engine's run lasts the movie's length whatever it costs;
// what it costs is the processor time of the process (decoder thread included), in the
// counter cpu_s, against the processor time ffmpeg took (its cpu_s). realtime is the movie's
// length over the run's wall time: 1 when every frame was decoded in time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "headless_engine.h"
#include "platform/d3d/d3d.h"
#include "platform/system/system.h"

namespace {

constexpr double kSeconds = 5.0;

// The roads a program's movie graph may be drawn on. Once the surface road has simulated a
// machine without GL, the process finds no device: the device's runs come first.
enum Road { kDevice, kStartUpPick, kSurfaceRoad, kSoftwareRendering };

// The engine (640 x 480 x 32, windowed) on the road asked for, started anew when it ran on another.
void EngineOn(Road road) {
    static int running = -1;
    if (running == road) return;
    if (running >= 0) TerminateLibrary();
    plat::d3d::SimulateNoContextForTests(road == kSurfaceRoad);
    if (road == kDevice)
        setenv("QV_ALLOW_SOFTWARE_GL", "1", 1);
    else
        unsetenv("QV_ALLOW_SOFTWARE_GL");
    SetSoftwareRenderFlag(road == kSoftwareRendering ? 1 : 0);
    StartHeadlessEngine(640, 480, road == kSoftwareRendering);
    running = road;
}

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The movie, made once per run.
const std::string& Movie() {
    static const std::string path = [] {
        std::string p = "/tmp/qv_bench_movie_" + std::to_string(getpid()) + ".avi";
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30:duration=5 "
            "-c:v mpeg4 -q:v 3 " +
            p;
        if (system(command.c_str()) != 0) p.clear();
        return p;
    }();
    return path;
}

void BM_MoviePullEveryFrame(benchmark::State& state) {
    if (Movie().empty()) {
        state.SkipWithError("ffmpeg could not make the movie (scripts/setup installs it)");
        return;
    }
    EngineOn(kSoftwareRendering);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const int graph = LoadGraphFile(Movie().c_str(), 1);
        if (graph == -1) {
            state.SkipWithError("the movie did not load");
            return;
        }
        const double cpuStart = CpuSeconds(RUSAGE_SELF);
        const uint64_t start = plat::MicroClock();
        StartGraphMovie(graph);
        while (IsGraphMoviePlaying(graph) == 1) {
            DrawGraphAt(0, 0, graph, 0);
            FlipOutputScreen();
        }
        wall += double(plat::MicroClock() - start) / 1e6;
        cpu += CpuSeconds(RUSAGE_SELF) - cpuStart;
        DeleteGraphHandle(graph, 0);
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["realtime"] = kSeconds * double(state.iterations()) / wall;
}
BENCHMARK(BM_MoviePullEveryFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Reference_FfmpegDecodeToNull(benchmark::State& state) {
    if (Movie().empty()) {
        state.SkipWithError("ffmpeg could not make the movie (scripts/setup installs it)");
        return;
    }
    const std::string command = "ffmpeg -nostdin -loglevel error -i " + Movie() + " -f null -";
    double cpu = 0;
    for (auto _ : state) {
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        if (system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        cpu += CpuSeconds(RUSAGE_CHILDREN) - before;
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
}
BENCHMARK(BM_Reference_FfmpegDecodeToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- large H.264 movies

// A 2 s H.264 movie of the given height (16:9), made once per run.
const std::string& LargeMovie(int height) {
    static std::string paths[2];
    std::string& path = paths[height > 1080];
    if (path.empty()) {
        path = "/tmp/qv_bench_movie_" + std::to_string(getpid()) + "_" + std::to_string(height) + ".mp4";
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                    std::to_string(height * 16 / 9) + "x" + std::to_string(height) +
                                    ":rate=30:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                                    path;
        if (system(command.c_str()) != 0) path = "-";
    }
    return path;
}

void BM_LargeMovieDrawnEveryPass(benchmark::State& state) {
    const int height = int(state.range(1));
    const std::string& movie = LargeMovie(height);
    if (movie == "-") {
        state.SkipWithError("ffmpeg could not make the movie (scripts/setup installs it)");
        return;
    }
    EngineOn(Road(state.range(0)));
    if (state.range(0) == kDevice && !GetCurrentDirect3DDevice()) {
        state.SkipWithError("no 3D device");
        return;
    }
    double passes = 0, wall = 0, longest = 0;
    for (auto _ : state) {
        const int graph = LoadGraphFile(movie.c_str(), 0);
        if (graph == -1) {
            state.SkipWithError("the movie did not load");
            return;
        }
        const uint64_t start = plat::MicroClock();
        StartGraphMovie(graph);
        uint64_t last = start;
        while (IsGraphMoviePlaying(graph) == 1) {
            DrawGraphAt(0, 0, graph, 0);
            FlipOutputScreen();
            const uint64_t now = plat::MicroClock();
            longest = std::max(longest, double(now - last) / 1000);
            last = now;
            ++passes;
        }
        wall += double(plat::MicroClock() - start) / 1e6;
        DeleteGraphHandle(graph, 0);
    }
    state.counters["passes_per_s"] = passes / wall;
    state.counters["frames_per_s"] = std::min(passes, 60.0 * double(state.iterations())) / wall;
    state.counters["max_pass_ms"] = longest;
}
BENCHMARK(BM_LargeMovieDrawnEveryPass)
    ->ArgNames({"road", "height"})
    ->Args({kDevice, 2160})
    ->Args({kDevice, 1080})
    ->ArgsProduct({{kStartUpPick, kSurfaceRoad, kSoftwareRendering}, {2160, 1080}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_Reference_FfmpegDecodeAndConvertOneThread(benchmark::State& state) {
    const std::string& movie = LargeMovie(int(state.range(0)));
    if (movie == "-") {
        state.SkipWithError("ffmpeg could not make the movie (scripts/setup installs it)");
        return;
    }
    const std::string command = "ffmpeg -nostdin -loglevel error -threads 1 -i " + movie +
                                " -filter_threads 1 -pix_fmt bgr0 -f null -";
    double wall = 0;
    for (auto _ : state) {
        const uint64_t start = plat::MicroClock();
        if (system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        wall += double(plat::MicroClock() - start) / 1e6;
    }
    state.counters["frames_per_s"] = 60.0 * double(state.iterations()) / wall;
}
BENCHMARK(BM_Reference_FfmpegDecodeAndConvertOneThread)
    ->Arg(2160)
    ->Arg(1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
