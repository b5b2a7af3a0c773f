// The colour shapes and the clear through the 3D device (this machine's GL, software or not)
// beside software rendering at 32 bits, each a frame on the back buffer ended by
// FlipOutputScreen, which finishes the device's drawing and shows it: 1000 lines of every slope,
// 1000 filled circles of radius 10 and of radius 100, a set of 100,000 points, 1000 filled and
// 1000 outlined triangles and 1000 graphs of 32 x 32 on turned four corners, all at 640 x 480;
// and at 800 x 600 a frame of clear, one pixel and flip against a frame of clear and flip on the
// device (what the pixel adds), and the same pixel frame in software rendering.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "headless_engine.h"

namespace {

constexpr int kW = 640, kH = 480, kClearW = 800, kClearH = 600;
constexpr int kCircles = 1000, kLines = 1000, kPoints = 100000;

enum Road { kDevice, kSoftwareRendering };

// The engine on the road and screen asked for, started anew when the last benchmark ran on
// another (software rendering last: the device is not offered again after it).
void Start(Road road, int width, int height) {
    static int current = -1, currentWidth = 0;
    if (current == road && currentWidth == width) return;
    if (current >= 0) TerminateLibrary();
    AllowSoftwareDevice();
    SetSoftwareRenderFlag(road == kSoftwareRendering ? 1 : 0);
    StartHeadlessEngine(width, height, road == kSoftwareRendering);
    SetFlipVBlankWait(0);
    if ((road == kDevice) != (IsUsingTextureGraphs() == 1)) std::abort();
    current = road, currentWidth = width;
}

// One frame a loop: the draws, then the flip.
template <class Draws>
void Frames(benchmark::State& state, Road road, int items, Draws draws) {
    Start(road, kW, kH);
    ClearDrawTargetImage();
    for (auto _ : state) {
        draws();
        FlipOutputScreen();
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void Circles(benchmark::State& state, Road road, int radius) {
    const uint32_t colour = MakeScreenColorValue(200, 120, 40);
    Frames(state, road, kCircles, [&] {
        for (int i = 0; i < kCircles; i++)
            DrawColorCircle(radius + (i * 37) % (kW - 2 * radius), radius + (i * 53) % (kH - 2 * radius),
                            radius, colour, 1);
    });
}

void Lines(benchmark::State& state, Road road) {
    const uint32_t colour = MakeScreenColorValue(120, 40, 200);
    Frames(state, road, kLines, [&] {
        for (int i = 0; i < kLines; i++)
            DrawColorLine((i * 37) % kW, (i * 53) % kH, (i * 101 + 320) % kW, (i * 211 + 240) % kH, colour,
                          1);
    });
}

void Points(benchmark::State& state, Road road) {
    const uint32_t colour = MakeScreenColorValue(40, 200, 120);
    std::vector<PixelArrayEntry> points(kPoints);
    for (int i = 0; i < kPoints; i++)
        points[size_t(i)] =
            PixelArrayEntry{int(int64_t(i) * 7919 % kW), int(int64_t(i) * 104729 % kH), colour, 255};
    Frames(state, road, kPoints, [&] { DrawColorPixelArray(points.data(), kPoints); });
}

constexpr int kTriangles = 1000, kCornerGraphs = 1000;

void Triangles(benchmark::State& state, Road road, int fill) {
    const uint32_t colour = MakeScreenColorValue(200, 40, 120);
    Frames(state, road, kTriangles, [&] {
        for (int i = 0; i < kTriangles; i++) {
            const int x = (i * 37) % (kW - 40), y = (i * 53) % (kH - 40);
            DrawColorTriangle(x, y, x + 40, y + 10 + i % 20, x + 5 + i % 30, y + 40, colour, fill);
        }
    });
}

// A graph of 32 x 32 on turned corners (parallelograms), at spread positions.
void CornerGraphs(benchmark::State& state, Road road) {
    Start(road, kW, kH);
    static int graph = -1, graphRoad = -1;
    if (graphRoad != road) {
        GraphImage image{};
        if (CreateGraphImageXRGB8(32, 32, &image) != 0) std::abort();
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                const uint32_t v = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x40;
                memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
            }
        graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage(&image);
        if (graph < 0) std::abort();
        graphRoad = road;
    }
    Frames(state, road, kCornerGraphs, [&] {
        for (int i = 0; i < kCornerGraphs; i++) {
            const int x = 10 + (i * 37) % (kW - 60), y = (i * 53) % (kH - 60);
            DrawGraphFourCorners(x + 10, y, x + 42, y + 10, x + 32, y + 42, x, y + 32, graph, 0);
        }
    });
}

// The empty frame: clear and flip, with one pixel drawn between them or not.
void ClearedFrames(benchmark::State& state, Road road, bool pixel) {
    Start(road, kClearW, kClearH);
    const uint32_t colour = MakeScreenColorValue(255, 255, 255);
    for (auto _ : state) {
        ClearDrawTargetImage();
        if (pixel) DrawColorPixel(400, 300, colour);
        FlipOutputScreen();
    }
}

// The device first: the engine does not go back to the device once software rendering ran in
// the process. Each shape's frame on the device, then the same in software rendering (its
// reference); the cleared frames on the device against each other.
#define QV_SHAPE_BENCH(fn, name, road, unit, ...) \
    BENCHMARK_CAPTURE(fn, name, road __VA_OPT__(, ) __VA_ARGS__)->Unit(benchmark::unit)->MinTime(2.0)
#define QV_SHAPES(road, suffix)                                            \
    QV_SHAPE_BENCH(Circles, FilledR10_##suffix, road, kMillisecond, 10);   \
    QV_SHAPE_BENCH(Circles, FilledR100_##suffix, road, kMillisecond, 100); \
    QV_SHAPE_BENCH(Lines, suffix, road, kMillisecond);                     \
    QV_SHAPE_BENCH(Points, suffix, road, kMillisecond);                    \
    QV_SHAPE_BENCH(Triangles, Filled_##suffix, road, kMillisecond, 1);     \
    QV_SHAPE_BENCH(Triangles, Outlined_##suffix, road, kMillisecond, 0);   \
    QV_SHAPE_BENCH(CornerGraphs, suffix, road, kMillisecond);              \
    QV_SHAPE_BENCH(ClearedFrames, PixelAndFlip_##suffix, road, kMicrosecond, true)
QV_SHAPES(kDevice, Device);
QV_SHAPE_BENCH(ClearedFrames, FlipOnly_Device, kDevice, kMicrosecond, false);
QV_SHAPES(kSoftwareRendering, SoftwareRendering);

}  // namespace
