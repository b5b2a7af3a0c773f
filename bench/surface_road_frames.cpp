// Whole frames (clear, draws, present without the blank wait) of an 800 x 600 x 32 window on the
// 2D surface road (a machine where no GL context can be had) beside the same frames in software
// rendering, in one run; the sprite frames also beside pixman compositing the same pictures at
// the same places (OVER onto x8r8g8b8, the key colour as alpha 0). The frames: 3,000 keyed
// 32 x 32 sprites, the same drawn plain and stretched to 48 x 48, the railway game's frame of
// alpha pictures, 1,000 filled circles of radius 10, 1,000 filled 24 x 24 boxes, 200 lines of
// text, and an empty frame; the keyed sprites and the empty frame also at 16 bits beside their
// 32-bit frames (the engine alone, without the game, which asks for 32). Each road's "draw_us" counter is the
// processor time of the draws alone, the part pixman does. Run it on two cores as the goal states it: taskset
// -c 0,1.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QvLib.h"
#include "game.h"
#include "image/graph_image.h"
#include "platform/d3d/d3d.h"
#include "railway_composites.h"
#include "railway_rules.h"

namespace {

constexpr int kW = railway::kScreenWidth, kH = railway::kScreenHeight;
constexpr int kSprite = 32, kStretched = 48;
constexpr int kSprites = 3000, kCircles = 1000, kBoxes = 1000, kTextLines = 200;

// The thread's own processor time: the figures hold on a machine busy with other work.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Places that every road and pixman share: a fixed sequence, wholly on the screen.
struct Place {
    int x, y;
};
std::vector<Place> Places(int count, int w, int h) {
    std::vector<Place> out;
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(range));
    };
    for (int i = 0; i < count; ++i) {
        const int x = next(kW - w);
        out.push_back({x, next(kH - h)});
    }
    return out;
}

// The keyed sprite's pixel: a ring of colours with black (the default key) inside and out.
uint32_t SpritePixel(int x, int y) {
    const int dx = 2 * x - kSprite + 1, dy = 2 * y - kSprite + 1, d = dx * dx + dy * dy;
    if (d > (kSprite - 2) * (kSprite - 2) || d < 12 * 12) return 0;
    return uint32_t(0x20 + x * 7) << 16 | uint32_t(0x30 + y * 6) << 8 | uint32_t(0x80 + (x ^ y) * 3);
}

// ---------------------------------------------------------------- the engine on each road

enum Road { kSurfaceRoad, kSoftwareRoad, kSurfaceRoad16, kSoftwareRoad16 };

Game* g_game = nullptr;
bool g_started = false;
Road g_road = kSurfaceRoad;
int g_sprite = -1;

void EnterDirectory() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::string dir = std::string(QV_BINARY_DIR) + "/bench_surface_road_frames";
    std::filesystem::create_directories(dir);
    std::error_code error;
    std::filesystem::remove(dir + "/graph", error);
    std::filesystem::create_directory_symlink(QV_GAME_DIR "/graph", dir + "/graph");
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

// The game (the engine alone at 16 bits) started on the road asked for, anew when it ran on
// another, with the keyed sprite.
Game& GameOn(Road road) {
    EnterDirectory();
    if (g_started && g_road == road) return *g_game;
    if (g_started) {
        g_game->Term();
        delete g_game;
        g_game = nullptr;
    }
    // Without a GL context the engine keeps to display surfaces, as on a machine with no GPU.
    plat::d3d::SimulateNoContextForTests(true);
    SetSoftwareRenderFlag(road == kSoftwareRoad || road == kSoftwareRoad16 ? 1 : 0);
    g_game = new Game();
    if (road == kSurfaceRoad16 || road == kSoftwareRoad16) {
        ChangeWindowMode(1);
        ChangeScreenMode(kW, kH, 16, 60);
        if (InitializeLibrary() != 0 || SetDrawTarget(-2) != 0) std::abort();
    } else if (!g_game->Init()) {
        std::abort();
    }
    g_started = true;
    SetFlipVBlankWait(0);
    std::vector<uint8_t> bgr(size_t(kSprite) * kSprite * 3);
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t v = SpritePixel(x, y);
            uint8_t* p = &bgr[size_t(y * kSprite + x) * 3];
            p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
        }
    g_sprite = CreateGraphFromRgb24(kSprite, kSprite, 0, bgr.data(), nullptr, -1);
    if (g_sprite < 0) std::abort();
    g_road = road;
    return *g_game;
}

// One frame a loop: clear, the draws, present; the draws' share kept apart.
template <typename Draws>
void Frames(benchmark::State& state, Road road, Draws draws) {
    Game& game = GameOn(road);
    double drawing = 0;
    for (auto _ : state) {
        ClearDrawTargetImage();
        const double start = Now();
        draws(game);
        drawing += Now() - start;
        FlipOutputScreen();
    }
    state.counters["draw_us"] = drawing * 1e6 / double(state.iterations());
}

void KeyedSprites(Game&) {
    static const std::vector<Place> places = Places(kSprites, kSprite, kSprite);
    for (const Place& p : places) DrawGraphAt(p.x, p.y, g_sprite, 1);
}
void PlainSprites(Game&) {
    static const std::vector<Place> places = Places(kSprites, kSprite, kSprite);
    for (const Place& p : places) DrawGraphAt(p.x, p.y, g_sprite, 0);
}
void StretchedSprites(Game&) {
    static const std::vector<Place> places = Places(kSprites, kStretched, kStretched);
    for (const Place& p : places)
        DrawGraphStretched(p.x, p.y, p.x + kStretched, p.y + kStretched, g_sprite, 1);
}
void RailwayFrame(Game& game) {
    game.DrawMap(railway::kCentre, railway::kCentre);
}
void Circles(Game&) {
    static const std::vector<Place> places = Places(kCircles, 22, 22);
    const uint32_t colour = MakeScreenColorValue(255, 200, 40);
    for (const Place& p : places) DrawColorCircle(p.x + 11, p.y + 11, 10, colour, 1);
}
void Boxes(Game&) {
    static const std::vector<Place> places = Places(kBoxes, 24, 24);
    const uint32_t colour = MakeScreenColorValue(40, 200, 255);
    for (const Place& p : places) DrawColorBox(p.x, p.y, p.x + 24, p.y + 24, colour, 1);
}
void TextLines(Game&) {
    const uint32_t colour = MakeScreenColorValue(255, 255, 255);
    for (int i = 0; i < kTextLines; ++i)
        DrawStringWithDefaultFont((i / 40) * 160, (i % 40) * 15, "Train 12 ABCabc", colour, 0);
}
void Nothing(Game&) {}

#define ROAD_FRAMES(name, draws)                                       \
    void BM_##name##_SurfaceRoad(benchmark::State& state) {            \
        Frames(state, kSurfaceRoad, draws);                            \
    }                                                                  \
    void BM_##name##_SoftwareRendering(benchmark::State& state) {      \
        Frames(state, kSoftwareRoad, draws);                           \
    }                                                                  \
    BENCHMARK(BM_##name##_SurfaceRoad)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##name##_SoftwareRendering)->Unit(benchmark::kMicrosecond)

// ---------------------------------------------------------------- pixman, the same pictures

pixman_image_t* PixmanSprite() {
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, nullptr, 0);
    uint32_t* bits = pixman_image_get_data(out);
    const int stride = pixman_image_get_stride(out) / 4;
    for (int y = 0; y < kSprite; ++y)
        for (int x = 0; x < kSprite; ++x) {
            const uint32_t v = SpritePixel(x, y);
            bits[y * stride + x] = v ? 0xFF000000u | v : 0;
        }
    return out;
}

std::vector<railway_bench::Composite> RailwayComposites() {
    EnterDirectory();
    return railway_bench::RailwayComposites();
}

void PixmanComposites(benchmark::State& state, const std::vector<railway_bench::Composite>& draws) {
    pixman_image_t* screen = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, nullptr, 0);
    for (auto _ : state) {
        for (const railway_bench::Composite& d : draws)
            pixman_image_composite32(PIXMAN_OP_OVER, d.picture, nullptr, screen, 0, 0, 0, 0, d.x, d.y,
                                     kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    state.counters["draws"] = double(draws.size());
    pixman_image_unref(screen);
}

void BM_KeyedSprites_Pixman(benchmark::State& state) {
    static const std::vector<railway_bench::Composite> draws = [] {
        pixman_image_t* sprite = PixmanSprite();
        std::vector<railway_bench::Composite> out;
        for (const Place& p : Places(kSprites, kSprite, kSprite)) out.push_back({sprite, p.x, p.y});
        return out;
    }();
    PixmanComposites(state, draws);
}

void BM_RailwayFrame_Pixman(benchmark::State& state) {
    static const std::vector<railway_bench::Composite> draws = RailwayComposites();
    PixmanComposites(state, draws);
}

ROAD_FRAMES(KeyedSprites, KeyedSprites);
BENCHMARK(BM_KeyedSprites_Pixman)->Unit(benchmark::kMicrosecond);
ROAD_FRAMES(PlainSprites, PlainSprites);
ROAD_FRAMES(StretchedSprites, StretchedSprites);
ROAD_FRAMES(RailwayFrame, RailwayFrame);
BENCHMARK(BM_RailwayFrame_Pixman)->Unit(benchmark::kMicrosecond);
ROAD_FRAMES(Circles, Circles);
ROAD_FRAMES(Boxes, Boxes);
ROAD_FRAMES(TextLines, TextLines);
ROAD_FRAMES(EmptyFrame, Nothing);

// The same frames at 16 bits; the 32-bit rows above are their reference.
#define ROAD_FRAMES_16(name, draws)                                      \
    void BM_##name##_SurfaceRoad16(benchmark::State& state) {            \
        Frames(state, kSurfaceRoad16, draws);                            \
    }                                                                    \
    void BM_##name##_SoftwareRendering16(benchmark::State& state) {      \
        Frames(state, kSoftwareRoad16, draws);                           \
    }                                                                    \
    BENCHMARK(BM_##name##_SurfaceRoad16)->Unit(benchmark::kMicrosecond); \
    BENCHMARK(BM_##name##_SoftwareRendering16)->Unit(benchmark::kMicrosecond)

ROAD_FRAMES_16(KeyedSprites, KeyedSprites);
ROAD_FRAMES_16(EmptyFrame, Nothing);

}  // namespace
