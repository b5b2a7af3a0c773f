// The software renderer's hot draws of a 256 x 256 sprite on an 800 x 600 target, each beside
// its reference in the same run: the 32-bit alpha draw (per-pixel and run-length forms, and
// without the transparent flag) against pixman's OVER composite of the same pixels, the opaque
// key-colour draw against memcpy of the sprite's rows, the stretched draw against pixman's nearest scaling,
// and the clear's fill of the whole target (32-bit colour, 16-bit depth) against pixman_fill.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "QvLib.h"
#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "image/graph_image.h"
#include "screen/blend_tables.h"
#include "softrender/mem_img_blits.h"

namespace {

// Times software sprite draws, stretches and fills against pixman or memcpy covering the same
// number of pixels. Most sprite benchmarks take their images from a Scene built before the timed
// loop and freed on return; the pixman OVER one makes its own buffers from SpritePixel, and the
// fills need only a bare target. Targets are not reset between iterations, so each draw lands on
// the result of the one before. Building a Scene also overwrites the shared draw settings, which
// nothing here restores.
constexpr int kSprite = 256, kTargetW = 800, kTargetH = 600, kAt = 100;
// Both placements stay inside the target, so no pixel is lost to clipping and the full counts
// reported hold: the sprite ends at 100 + 256 = 356, the stretched one at 50 + 700 = 750 across
// and 50 + 500 = 550 down.
constexpr int kStretchW = 700, kStretchH = 500;

// Opaque, transparent and translucent stretches, as a sprite sheet has.
uint32_t SpritePixel(int x, int y) {
    // Pixels in a 37 x 11 cell share one hash, the top byte of the wrapped 32-bit product, which
    // gives runs of equal alpha. Neighbouring cells with the same sum x / 37 + y / 11 also match.
    uint32_t h = uint32_t(x / 37 + y / 11) * 2654435761u >> 24;
    // Sum 0 hashes to 0, transparent; sum 1 to 158, opaque; sum 8 to 241, and 241 * 7 = 1687 keeps
    // 151 as its low byte. Hashes 224 to 255 give alphas 32 to 249, so this branch never yields 0
    // or 255.
    uint32_t alpha = h < 96 ? 0 : h < 224 ? 255 : (h * 7) & 0xFF;
    return alpha << 24 | (uint32_t(x * 5 + y * 3) & 0xFFFFFF);
}

struct Scene {
    MEMIMG target{}, alphaSprite{}, keySprite{};
    // runCodes selects the form of the alpha sprite: true asks for run codes when it is created,
    // false leaves it to be drawn pixel by pixel. The target and the key sprite are the same
    // either way.
    Scene(bool runCodes) {
        screen::BuildBlendTables();
        DrawSettings& ds = MutableDrawSettings();
        ds.blendMode = 0;
        ds.blendParam = 255;
        ds.drawColor = 0xFFFFFF;
        ds.drawArea = Rect{0, 0, kTargetW, kTargetH};
        InitMemImg(&target, kTargetW, kTargetH, -1, 0, kMemImgXrgb, 0, 0, 0);
        // The same 0x40 bytes as the target in BM_PixmanOver, so both alpha draws start from one
        // background.
        std::memset(target.pixels, 0x40, size_t(target.pitch) * kTargetH);
        GraphImage picture{};
        CreateGraphImageARGB8_NoLock(kSprite, kSprite, &picture);
        for (int y = 0; y < kSprite; y++)
            for (int x = 0; x < kSprite; x++) {
                uint32_t v = SpritePixel(x, y);
                // Rows are addressed through the pitch, which may be wider than 256 * 4 bytes.
                std::memcpy(static_cast<uint8_t*>(picture.pixels) + size_t(y) * picture.pitch + x * 4, &v, 4);
            }
        InitMemImg(&alphaSprite, kSprite, kSprite, -1, 0, kMemImgXrgb, 0, 1, runCodes ? 1 : 0);
        TransferGraphImageToMemImg(&picture, nullptr, &alphaSprite, 0, 0, kSprite, kSprite, 0, 0, 0);
        // Cleared after the transfer, so that whatever the transfer left in the flag cannot bring
        // the run-length form into a per-pixel measurement.
        if (!runCodes) alphaSprite.runCodesValid = 0;
        FreeGraphImage_NoLock(&picture);
        // The key sprite: the same colours, black where the alpha sprite is transparent.
        InitMemImg(&keySprite, kSprite, kSprite, -1, 0, kMemImgXrgb, 0, 0, 0);
        for (int y = 0; y < kSprite; y++)
            for (int x = 0; x < kSprite; x++) {
                uint32_t v = SpritePixel(x, y);
                // Black serves as the key here. The colour x * 5 + y * 3 is 0 only at (0, 0),
                // which is transparent anyway, so no visible pixel turns into a key pixel by
                // accident.
                v = v >> 24 == 0 ? 0 : v & 0xFFFFFF;
                std::memcpy(keySprite.pixels + size_t(y) * keySprite.pitch + x * 4, &v, 4);
            }
    }
    ~Scene() {
        FreeMemImg(&target);
        FreeMemImg(&alphaSprite);
        FreeMemImg(&keySprite);
    }
};

void SetPixelsProcessed(benchmark::State& state, int64_t pixels) {
    // Call it after the timed loop, when the iteration count is final. The product is taken in 64
    // bits because 65536 pixels times 40000 iterations already exceeds a 32-bit int.
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// ---------------------------------------------------------------- alpha

void BM_AlphaDraw(benchmark::State& state) {
    Scene scene(state.range(0) != 0);
    for (auto _ : state) {
        softrender::DrawMemImgAt(&scene.target, &scene.alphaSprite, kAt, kAt, 1, nullptr);
        // Makes the compiler treat the written pixels as observed, so the drawing cannot be
        // dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_AlphaDraw)->ArgName("runLength")->Arg(0)->Arg(1);

// The same sprite drawn without the transparent flag: every pixel by its alpha, per pixel.
void BM_AlphaDrawWithoutFlag(benchmark::State& state) {
    // The same scene as the runLength 0 case of BM_AlphaDraw; only the flag differs between the
    // two timings.
    Scene scene(false);
    for (auto _ : state) {
        softrender::DrawMemImgAt(&scene.target, &scene.alphaSprite, kAt, kAt, 0, nullptr);
        benchmark::ClobberMemory();
    }
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_AlphaDrawWithoutFlag);

void BM_PixmanOver(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kTargetW) * kTargetH, 0x40404040u), sprite(size_t(kSprite) * kSprite);
    for (int y = 0; y < kSprite; y++)
        for (int x = 0; x < kSprite; x++) {
            // pixman works on premultiplied colours; the pixel count and alphas are the same.
            uint32_t v = SpritePixel(x, y), a = v >> 24;
            // Red and blue are scaled in one multiplication: blue's product is at most 255 * 255 =
            // 0xFE01, so it cannot carry into red. Shifting by 8 instead of dividing by 255 rounds
            // down slightly, 238 at alpha 255 becoming 237, which keeps colours no greater than
            // alpha, as premultiplied pixels require.
            uint32_t rb = ((v & 0xFF00FF) * a >> 8) & 0xFF00FF, g = ((v & 0xFF00) * a >> 8) & 0xFF00;
            sprite[size_t(y) * kSprite + x] = a << 24 | rb | g;
        }
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kTargetW, kTargetH, target.data(), kTargetW * 4);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, sprite.data(), kSprite * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, kAt, kAt, kSprite, kSprite);
        benchmark::ClobberMemory();
    }
    // Only the pixman wrappers are released; the pixels belong to the vectors, which must outlive
    // them.
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_PixmanOver);

// ---------------------------------------------------------------- opaque key colour

void BM_KeyDraw(benchmark::State& state) {
    Scene scene(false);
    for (auto _ : state) {
        softrender::DrawMemImgAt(&scene.target, &scene.keySprite, kAt, kAt, 1, nullptr);
        benchmark::ClobberMemory();
    }
    // Counts the whole sprite, key pixels included, to match BM_MemcpyRows, which copies them too.
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_KeyDraw);

void BM_MemcpyRows(benchmark::State& state) {
    Scene scene(false);
    for (auto _ : state) {
        // Copied row by row because the two pitches differ; row 0 lands at row 100, 400 bytes in.
        for (int y = 0; y < kSprite; y++)
            std::memcpy(scene.target.pixels + size_t(kAt + y) * scene.target.pitch + kAt * 4,
                        scene.keySprite.pixels + size_t(y) * scene.keySprite.pitch, kSprite * 4);
        benchmark::ClobberMemory();
    }
    SetPixelsProcessed(state, kSprite * kSprite);
}
BENCHMARK(BM_MemcpyRows);

// ---------------------------------------------------------------- stretched

void BM_StretchDraw(benchmark::State& state) {
    Scene scene(false);
    // Right and bottom are exclusive: 50 to 750 is 700 pixels wide.
    Rect r{kAt / 2, kAt / 2, kAt / 2 + kStretchW, kAt / 2 + kStretchH};
    for (auto _ : state) {
        softrender::DrawMemImgStretched(&scene.target, &scene.keySprite, &r, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // Stretched work is counted in destination pixels, 350000 a draw, not in the sprite's 65536.
    SetPixelsProcessed(state, kStretchW * kStretchH);
}
BENCHMARK(BM_StretchDraw);

void BM_PixmanNearestScale(benchmark::State& state) {
    Scene scene(false);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kTargetW, kTargetH,
                                 reinterpret_cast<uint32_t*>(scene.target.pixels), scene.target.pitch);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSprite, kSprite,
                                 reinterpret_cast<uint32_t*>(scene.keySprite.pixels), scene.keySprite.pitch);
    pixman_transform_t t;
    // A pixman transform maps destination to source, so enlarging takes a factor below one: 256 *
    // 65536 / 700 = 23967, about 0.366 source pixels per step. Truncation keeps the last sample,
    // near 255.8, inside the sprite.
    pixman_transform_init_scale(&t, pixman_fixed_t(int64_t(kSprite) * 65536 / kStretchW),
                                pixman_fixed_t(int64_t(kSprite) * 65536 / kStretchH));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        // SRC copies without blending, and the destination offset matches the rectangle of
        // BM_StretchDraw.
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, kAt / 2, kAt / 2, kStretchW,
                                 kStretchH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    SetPixelsProcessed(state, kStretchW * kStretchH);
}
BENCHMARK(BM_PixmanNearestScale);

// The whole target filled as a clear fills the screen (32 bits) and the depth image (16 bits).
void BM_FillMemImg(benchmark::State& state) {
    const int bits = int(state.range(0));
    MEMIMG target{};
    InitMemImg(&target, kTargetW, kTargetH, -1, 0, bits == 32 ? kMemImgXrgb : kMemImgZ16, 0, 0, 0);
    for (auto _ : state) {
        // The null rectangle stands for the whole image; 0xFFFF is the largest 16-bit depth.
        FillMemImgRect(&target, nullptr, bits == 32 ? 0x00336699u : 0xFFFFu);
        benchmark::ClobberMemory();
    }
    FreeMemImg(&target);
    SetPixelsProcessed(state, kTargetW * kTargetH);
}
BENCHMARK(BM_FillMemImg)->ArgName("bits")->Arg(32)->Arg(16);

void BM_PixmanFill(benchmark::State& state) {
    const int bits = int(state.range(0));
    MEMIMG target{};
    InitMemImg(&target, kTargetW, kTargetH, -1, 0, bits == 32 ? kMemImgXrgb : kMemImgZ16, 0, 0, 0);
    for (auto _ : state) {
        // pixman_fill takes its stride in 32-bit words at either depth, hence the pitch over 4,
        // while the width stays in pixels: a 1600-byte row of 16-bit pixels is 400 words.
        pixman_fill(reinterpret_cast<uint32_t*>(target.pixels), target.pitch / 4, bits, 0, 0, kTargetW,
                    kTargetH, bits == 32 ? 0x00336699u : 0xFFFFu);
        benchmark::ClobberMemory();
    }
    FreeMemImg(&target);
    SetPixelsProcessed(state, kTargetW * kTargetH);
}
BENCHMARK(BM_PixmanFill)->ArgName("bits")->Arg(32)->Arg(16);

}  // namespace
