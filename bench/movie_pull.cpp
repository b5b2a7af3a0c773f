// Playing a 5 s 640 x 480 MPEG-4 movie at 30 frames a second into a graph drawn and presented
// every screen frame, beside the reference: `ffmpeg -i movie -f null -` decoding the same file.
// A movie plays in real time, so the engine's run lasts the movie's length whatever it costs;
// what it costs is the processor time of the process (decoder thread included), in the
// counter cpu_s, against the processor time ffmpeg took (its cpu_s). realtime is the movie's
// length over the run's wall time: 1 when every frame was decoded in time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "headless_engine.h"
#include "platform/system/system.h"

namespace {

constexpr double kSeconds = 5.0;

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
    static bool started = (StartHeadlessEngine(640, 480, true), true);
    (void)started;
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

}  // namespace
