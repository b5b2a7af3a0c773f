// Fuzz target: arbitrary bytes written to a file and loaded as a graph of a running library, so
// that what no picture reader takes is opened as a movie; a movie that opens is started, a few
// frames are pulled and drawn, it is sought, and the graph is deleted. A file that is no movie
// must fail with its log line, never crash or hang, and nothing may stay allocated or on disk.
// Each open may probe 4 KB for at most 200 ms, frames are at most 256 x 256. The seeds are
// ffmpeg's testsrc at 32 x 24 (MJPEG and MPEG-4 in AVI, MPEG-1 in an MPEG program with sound).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "platform/movie.h"

namespace {

std::string g_path;

bool Start() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetLogOutput(0);
    ChangeWindowMode(1);
    ChangeScreenMode(64, 48, 32, 60);
    SetSoftwareRenderFlag(1);
    if (InitializeLibrary() != 0 || SetDrawTarget(-2) != 0) std::abort();
    // A folder of its own: the lookups of companion files and archives find nothing to read.
    char dir[] = "/tmp/qv_fuzz_movie_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    g_path = std::string(dir) + "/input.bin";
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    if (!started || size > (size_t(1) << 16)) return 0;
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    // The sound track costs the most of an input; one input in eight plays it.
    plat::SetMovieOpenLimits({4096, 200, 256 * 256, size % 8 == 0});
    const int blocksBefore = GetAllocCount();
    const int graph = LoadGraphFile(g_path.c_str(), 1);
    // Pulling frames costs several times the open: one input in four goes that far.
    if (graph != -1 && size % 4 == 1) {
        GetGraphMovieImage(graph);
        StartGraphMovie(graph);
        for (int i = 0; i < 3; ++i) DrawGraphAt(0, 0, graph, 0);
        SeekGraphMovieFrame(graph, int(size % 7));
        GetGraphMovieImage(graph);
        IsGraphMoviePlaying(graph);
    }
    if (graph != -1) DeleteGraphHandle(graph, 0);
    if (GetAllocCount() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the movie: %d\n", GetAllocCount() - blocksBefore);
        std::abort();
    }
    return 0;
}
