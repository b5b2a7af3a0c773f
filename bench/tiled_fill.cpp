// The tiled fill over an 800 x 600 back buffer in software rendering, a 64 x 64 graph at angle
// 0.3 and scale 1.5, beside its reference in the same run: pixman compositing the same graph
// repeated under the same affine transform (nearest sampling) onto an 800 x 600 image.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "app/engine_settings.h"
#include "image/graph_image.h"
#include "headless_engine.h"

namespace {

constexpr int kTile = 64, kTargetW = 800, kTargetH = 600;
constexpr double kAngle = 0.3, kScale = 1.5;

uint32_t TilePixel(int x, int y) {
    return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x ^ y) * 4);
}

// The engine started once, headless, drawing on the back buffer in software.
int StartEngineWithTile() {
    static int graph = [] {
        StartHeadlessEngine(kTargetW, kTargetH, true);
        GraphImage image{};
        CreateGraphImageXRGB8_NoLock(kTile, kTile, &image);
        for (int y = 0; y < kTile; y++)
            for (int x = 0; x < kTile; x++) {
                const uint32_t v = TilePixel(x, y);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + x * 4, &v, 4);
            }
        const int handle = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return handle;
    }();
    if (graph < 0) std::abort();
    return graph;
}

void BM_FillRectWithTiledGraph(benchmark::State& state) {
    const int graph = StartEngineWithTile();
    if (FillRectWithTiledGraph(0, 0, kTargetW, kTargetH, 0, 0, kScale, kAngle, graph, 0) != 0) std::abort();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FillRectWithTiledGraph(0, 0, kTargetW, kTargetH, 0, 0, kScale, kAngle, graph, 0));
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargetW * kTargetH);
}
BENCHMARK(BM_FillRectWithTiledGraph)->Unit(benchmark::kMicrosecond);

// The destination's pixels map back to the tile through the inverse of the fill's transform:
// about the rectangle's centre, turned by the angle and scaled.
void BM_PixmanRepeatedAffineReference(benchmark::State& state) {
    std::vector<uint32_t> tile(kTile * kTile), target(size_t(kTargetW) * kTargetH, 0x40404040u);
    for (int y = 0; y < kTile; y++)
        for (int x = 0; x < kTile; x++) tile[size_t(y) * kTile + x] = TilePixel(x, y);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kTile, kTile, tile.data(), kTile * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kTargetW, kTargetH, target.data(), kTargetW * 4);
    const double c = std::cos(kAngle) / kScale, s = std::sin(kAngle) / kScale;
    const double cx = kTargetW / 2.0, cy = kTargetH / 2.0;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(s);
    t.matrix[0][2] = pixman_double_to_fixed(-c * cx - s * cy + kTile / 2.0);
    t.matrix[1][0] = pixman_double_to_fixed(-s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(s * cx - c * cy + kTile / 2.0);
    pixman_image_set_transform(src, &t);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kTargetW, kTargetH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTargetW * kTargetH);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanRepeatedAffineReference)->Unit(benchmark::kMicrosecond);

}  // namespace
