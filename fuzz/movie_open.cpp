// Fuzz target: arbitrary bytes written to a file and opened as a movie. Most inputs go to the
// platform layer's movie stream directly: opened (which decodes the first frame), a sample made in
// one of the engine's pixel layouts, a frame decoded into it on the caller's thread, and one input
// in eight sought and decoded again. One input in 128 goes the whole way a program takes: loaded
// as a graph of a running library, so that what no picture reader takes is opened as a movie,
// started, pulled and drawn, sought, and the graph deleted. A file that is no movie must fail
// (through the library with its log line), never crash or hang, and nothing may stay allocated or
// on disk. Only the containers and codecs the engine plays are ever opened.
// Each open may read 2 KB and 32 packets for its stream information and 16 video packets for
// its first frame, for at most 50 ms; frames are at most 64 x 64 pixels. The seeds are ffmpeg's
// testsrc at 32 x 24 in each container the engine opens, with sound in some.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvLib.h"
#include "platform/movie/movie.h"

namespace {

// The layouts the engine asks frames in: the screen's at 32 and 16 bits and 24-bit RGB.
constexpr plat::MoviePixelLayout kLayouts[] = {
    {32, 0xFF0000, 0xFF00, 0xFF},
    {16, 0xF800, 0x07E0, 0x001F},
    {24, 0xFF0000, 0xFF00, 0xFF},
    {16, 0x7C00, 0x03E0, 0x001F},
};

std::string g_path;

bool Start() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SetLogOutput(0);
    ChangeWindowMode(1);
    ChangeScreenMode(64, 48, 32, 60);
    SetSoftwareRenderFlag(1);
    if (InitializeLibrary() != 0 || SetDrawTarget(-2) != 0) std::abort();
    // A folder of its own, in memory where there is a memory file system (each input rewrites
    // the file): the lookups of companion files and archives find nothing to read.
    std::string dir =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/qv_fuzz_movie_XXXXXX" : "/tmp/qv_fuzz_movie_XXXXXX";
    if (!mkdtemp(dir.data())) std::abort();
    g_path = dir + "/input.bin";
    atexit([] {
        unlink(g_path.c_str());
        rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
    });
    return true;
}

// The stream read frame by frame, as the engine pulls a paused movie's picture.
void PlayStream(size_t size) {
    plat::MovieStream* movie = plat::OpenMovieStream(g_path.c_str(), true);
    if (!movie) return;
    int width = 0, height = 0;
    plat::GetMovieFrameSize(movie, &width, &height);
    const int64_t timePerFrame = plat::GetMovieTimePerFrame(movie);
    plat::GetMovieStopPosition(movie);
    if (width > 0 && plat::CreateMovieSample(movie, &kLayouts[size % 4])) {
        plat::UpdateMovieSample(movie, nullptr);
        int pitch = 0;
        if (const uint8_t* pixels = plat::LockMovieSample(movie, &pitch)) {
            volatile uint8_t last = pixels[size_t(pitch) * size_t(height) - 1];
            (void)last;
            plat::UnlockMovieSample(movie);
        }
        // A seek decodes again from a key frame before the time: one input in eight.
        if (size % 8 == 1) {
            plat::SeekMovieStream(movie, int64_t(size % 5) * (timePerFrame > 0 ? timePerFrame : 166666));
            plat::UpdateMovieSample(movie, nullptr);
        }
    }
    plat::CloseMovieStream(movie);
}

// The way a program takes: a graph loaded from the file, played and drawn.
void PlayGraph(size_t size) {
    const int blocksBefore = GetAllocCount();
    const int graph = LoadGraphFile(g_path.c_str(), 1);
    if (graph != -1) {
        GetGraphMovieImage(graph);
        StartGraphMovie(graph);
        for (int i = 0; i < 3; ++i) DrawGraphAt(0, 0, graph, 0);
        SeekGraphMovieFrame(graph, int(size % 7));
        GetGraphMovieImage(graph);
        IsGraphMoviePlaying(graph);
        DeleteGraphHandle(graph, 0);
    }
    if (GetAllocCount() != blocksBefore) {
        fprintf(stderr, "tracked blocks left after the movie: %d\n", GetAllocCount() - blocksBefore);
        std::abort();
    }
}

}  // namespace

// The decoders allocate and free large blocks on every open: a smaller quarantine of freed blocks
// keeps them in memory already mapped, freed pages are not handed back to the system (to be
// faulted in again by the next open), and blocks are not filled on allocation, so the target
// spends its time in the code under test rather than in page faults (use after free is still
// caught within the last 8 MB freed).
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8:max_malloc_fill_size=0:allocator_release_to_os_interval_ms=-1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = Start();
    if (!started || size > (size_t(1) << 16)) return 0;
    FILE* f = fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    // The sound track costs the most of an open (and, through the library, of playing): one input
    // in sixty-four read directly decodes and resamples it, and one in two through the library.
    const bool sound = size % 256 == 0 || size % 64 == 8;
    plat::SetMovieOpenLimits({2048, 50, 64 * 64, sound, 32, 16});
    if (size % 128 == 0) {
        PlayGraph(size);
    } else {
        PlayStream(size);
    }
    return 0;
}
