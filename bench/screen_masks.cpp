// Masked drawing and the software stretched copy, each beside its reference in one run: a
// 256 x 256 alpha sprite drawn on an 800 x 600 software back buffer through a mask layer (half
// of it blocked), the same draw unmasked, and pixman's OVER composite of the same pixels through
// an a8 mask; the bilinear copy of 320 x 240 into 640 x 480 at 32 bits against pixman's bilinear
// scaling.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "graphics/mem_img.h"
#include "image/graph_image.h"
#include "screen/screen_reads.h"
#include "headless_engine.h"

namespace {

constexpr int kSprite = 256, kTargetW = 800, kTargetH = 600, kAt = 100;
constexpr int kSmallW = 320, kSmallH = 240, kBigW = 640, kBigH = 480;

uint32_t SpritePixel(int x, int y) {
    uint32_t h = uint32_t(x / 37 + y / 11) * 2654435761u >> 24;
    uint32_t alpha = h < 96 ? 0 : h < 224 ? 255 : (h * 7) & 0xFF;
    return alpha << 24 | (uint32_t(x * 5 + y * 3) & 0xFFFFFF);
}

// The library started headless in software rendering at 800 x 600, the back buffer as target,
// alpha blending, and the sprite as a graph.
struct Engine {
    int sprite = -1;
    Engine() {
        StartHeadlessEngine(kTargetW, kTargetH, true);
        GraphImage picture{};
        CreateGraphImageARGB8(kSprite, kSprite, &picture);
        for (int y = 0; y < kSprite; y++)
            for (int x = 0; x < kSprite; x++) {
                uint32_t v = SpritePixel(x, y);
                std::memcpy(static_cast<uint8_t*>(picture.pixels) + size_t(y) * picture.pitch + x * 4, &v, 4);
            }
        sprite = CreateGraphFromGraphImageDefault(&picture);
        FreeGraphImage(&picture);
        SetBlendModeAndParam(1, 255);
    }
};

// Started once and left running to the end of the process: shutting it down from a static
// destructor would run after the window layer's own statics are gone.
Engine& TheEngine() {
    static Engine* engine = new Engine;
    return *engine;
}

void SetPixelsProcessed(benchmark::State& state, int64_t pixels) {
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// ---------------------------------------------------------------- masked alpha draws

void BM_AlphaDrawUnmasked(benchmark::State& state) {
    Engine& e = TheEngine();
    for (auto _ : state) DrawGraphAt(kAt, kAt, e.sprite, 1);
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_AlphaDrawUnmasked);

void BM_AlphaDrawMasked(benchmark::State& state) {
    Engine& e = TheEngine();
    CreateMaskLayer();
    std::vector<uint8_t> half(size_t(kTargetW) * kTargetH, 0);
    for (int y = 0; y < kTargetH; y++) std::memset(&half[size_t(y) * kTargetW], 0xFF, kTargetW / 2);
    WriteMaskLayerBytes(0, 0, kTargetW, kTargetH, half.data(), 2);
    for (auto _ : state) DrawGraphAt(kAt, kAt, e.sprite, 1);
    DeleteMaskLayer();
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_AlphaDrawMasked);

void BM_PixmanOverThroughA8Mask(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kTargetW) * kTargetH, 0x40404040);
    std::vector<uint32_t> sprite(size_t(kSprite) * kSprite);
    std::vector<uint8_t> mask(size_t(kTargetW) * kTargetH, 0);
    for (int y = 0; y < kSprite; y++)
        for (int x = 0; x < kSprite; x++) {
            // pixman works on premultiplied colours; the pixel count and alphas are the same.
            uint32_t v = SpritePixel(x, y), a = v >> 24;
            uint32_t r = (v >> 16 & 0xFF) * a / 255, g = (v >> 8 & 0xFF) * a / 255, b = (v & 0xFF) * a / 255;
            sprite[size_t(y) * kSprite + x] = a << 24 | r << 16 | g << 8 | b;
        }
    for (int y = 0; y < kTargetH; y++)
        std::memset(&mask[size_t(y) * kTargetW + kTargetW / 2], 0xFF, kTargetW / 2);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kTargetW, kTargetH, target.data(), kTargetW * 4);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, sprite.data(), kSprite * 4);
    pixman_image_t* msk = pixman_image_create_bits(PIXMAN_a8, kTargetW, kTargetH,
                                                   reinterpret_cast<uint32_t*>(mask.data()), kTargetW);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, msk, dst, 0, 0, kAt, kAt, kAt, kAt, kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(msk);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_PixmanOverThroughA8Mask);

// ---------------------------------------------------------------- bilinear copy

std::vector<uint32_t> SmallPicture() {
    std::vector<uint32_t> p(size_t(kSmallW) * kSmallH);
    for (int y = 0; y < kSmallH; y++)
        for (int x = 0; x < kSmallW; x++) p[size_t(y) * kSmallW + x] = SpritePixel(x, y) & 0xFFFFFF;
    return p;
}

void BM_StretchCopyBilinear(benchmark::State& state) {
    MEMIMG src{}, dst{};
    InitMemImg(&src, kSmallW, kSmallH, -1, 0, kMemImgXrgb, 0, 0, 0);
    InitMemImg(&dst, kBigW, kBigH, -1, 0, kMemImgXrgb, 0, 0, 0);
    const std::vector<uint32_t> picture = SmallPicture();
    for (int y = 0; y < kSmallH; y++)
        std::memcpy(src.pixels + size_t(y) * src.pitch, &picture[size_t(y) * kSmallW], kSmallW * 4);
    const Rect s{0, 0, kSmallW, kSmallH}, d{0, 0, kBigW, kBigH};
    for (auto _ : state) {
        screen::StretchCopyMemImg(&dst, &d, &src, &s);
        benchmark::ClobberMemory();
    }
    FreeMemImg(&src);
    FreeMemImg(&dst);
    SetPixelsProcessed(state, kBigW * kBigH);
}
BENCHMARK(BM_StretchCopyBilinear);

void BM_PixmanBilinearScale(benchmark::State& state) {
    std::vector<uint32_t> picture = SmallPicture(), target(size_t(kBigW) * kBigH);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSmallW, kSmallH, picture.data(), kSmallW * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kBigW, kBigH, target.data(), kBigW * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_fixed_t(int64_t(kSmallW) * 65536 / kBigW),
                                pixman_fixed_t(int64_t(kSmallH) * 65536 / kBigH));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kBigW, kBigH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixelsProcessed(state, kBigW * kBigH);
}
BENCHMARK(BM_PixmanBilinearScale);

}  // namespace
