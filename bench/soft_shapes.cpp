// The software shapes and the rotated blit on an 800 x 600 32-bit target, each beside its
// reference in the same run: a 256 x 256 alpha sprite turned by 30 degrees at scale 1.5 against
// pixman's OVER composite with the same affine transform and nearest filtering; the whole
// target filled in mode 0 against memset and in mode 1 against pixman's OVER box fill; a filled
// translucent circle of radius 250 against pixman's OVER fill of the same rows.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "QvLib.h"
#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "softrender/circle_ellipse.h"
#include "softrender/pixel_primitives.h"
#include "softrender/rotated_blit.h"

namespace {

// The circle covers rows 50 to 550 and the turned sprite reaches about 262 pixels from the centre
// at (400, 300), so neither crosses an edge of the target. Larger values would bring clipping into
// the timings.
constexpr int kSprite = 256, kW = 800, kH = 600, kCX = 400, kCY = 300, kRadius = 250;
constexpr float kAngle = 0.5235988f, kScale = 1.5f;

// Opaque, clear and translucent stretches, as a sprite sheet has.
uint32_t SpritePixel(int x, int y) {
    // The product wraps at 32 bits before the shift, so h is its top byte and stays constant
    // inside each 37 x 11 cell.
    const uint32_t h = uint32_t(x / 37 + y / 11) * 2654435761u >> 24;
    // h from 0 to 95 is clear, 96 to 223 opaque, 224 to 255 translucent. In the last range 224 * 7
    // = 1568 keeps 32 and 255 * 7 = 1785 keeps 249, so it yields neither 0 nor 255.
    const uint32_t alpha = h < 96 ? 0 : h < 224 ? 255 : (h * 7) & 0xFF;
    return alpha << 24 | (uint32_t(x * 5 + y * 3) & 0xFFFFFF);
}

// The settings are shared and not restored afterwards, so each engine benchmark here calls this
// before its timed loop; otherwise it would run in the mode left by the one before.
void SetDrawState(int mode, int param) {
    screen::BuildBlendTables();
    SetBlendGraphRamp2D(nullptr, 128, 255);
    DrawSettings& ds = MutableDrawSettings();
    ds.blendMode = mode;
    ds.blendParam = param;
    ds.drawColor = 0xFFFFFF;
    ds.drawArea = Rect{0, 0, kW, kH};
}

// Owns its pixels from construction to the end of the benchmark, so allocation and the first fill
// stay outside the timed loop.
struct Target {
    MEMIMG img{};
    Target() {
        InitMemImg(&img, kW, kH, -1, 0, kMemImgXrgb, 0, 0, 0);
        std::memset(img.pixels, 0x40, size_t(img.pitch) * kH);
    }
    ~Target() { FreeMemImg(&img); }
};

void BM_RotatedBlitAlpha(benchmark::State& state) {
    SetDrawState(0, 255);
    Target target;
    MEMIMG sprite{};
    InitMemImg(&sprite, kSprite, kSprite, -1, 0, kMemImgXrgb, 0, 1, 0);
    for (int y = 0; y < kSprite; y++)
        for (int x = 0; x < kSprite; x++) {
            const uint32_t v = SpritePixel(x, y);
            // Rows are addressed through the pitch, which is in bytes, and the pixel is copied as
            // four bytes rather than written through a cast pointer.
            std::memcpy(sprite.pixels + ptrdiff_t(y) * sprite.pitch + x * 4, &v, 4);
        }
    for (auto _ : state) {
        softrender::DrawMemImgRotated(&target.img, &sprite, kCX, kCY, kAngle, kScale, 1, 0, nullptr);
        // Makes the compiler treat the pixels as observed, so the drawing is not dropped. The
        // target is not refilled between passes; each one draws over the last.
        benchmark::ClobberMemory();
    }
    FreeMemImg(&sprite);
}
BENCHMARK(BM_RotatedBlitAlpha);

void BM_PixmanRotatedOver(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kW) * kH, 0x40404040u), sprite(size_t(kSprite) * kSprite);
    for (int y = 0; y < kSprite; y++)
        for (int x = 0; x < kSprite; x++) sprite[size_t(y) * kSprite + x] = SpritePixel(x, y);
    // The image wraps the vector's memory without copying it, so the vector has to outlive the
    // image.
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, sprite.data(), kSprite * 4);
    // Destination to source: back to the centre, turned back, shrunk, onto the sprite's centre.
    pixman_f_transform f;
    // Each later call is applied after the steps already in f. Destination (592, 300) becomes
    // (192, 0), turns back to (166.3, -96), shrinks to (110.9, -64) and lands on sprite point
    // (238.9, 64).
    pixman_f_transform_init_translate(&f, -kCX, -kCY);
    pixman_f_transform_rotate(&f, nullptr, std::cos(-kAngle), std::sin(-kAngle));
    pixman_f_transform_scale(&f, nullptr, 1.0 / kScale, 1.0 / kScale);
    pixman_f_transform_translate(&f, nullptr, kSprite / 2, kSprite / 2);
    pixman_transform t;
    pixman_transform_from_pixman_f_transform(&t, &f);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // The turned sprite's bounding box.
    const double half = kSprite * kScale * 0.5 * (std::cos(kAngle) + std::sin(kAngle));
    // half is about 262.28, which gives x0 = 137, y0 = 37 and side = 525.
    const int x0 = int(kCX - half), y0 = int(kCY - half), side = int(2 * half) + 1;
    for (auto _ : state) {
        // The source origin repeats x0, y0 because the transform expects target coordinates.
        // Samples that fall outside the sprite are transparent and leave the box's corners alone.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, x0, y0, 0, 0, x0, y0, side, side);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanRotatedOver);

void BM_FillBoxMode0(benchmark::State& state) {
    SetDrawState(0, 255);
    Target target;
    for (auto _ : state) {
        softrender::BlendFillMemImgBox(&target.img, 0, 0, kW, kH, 0x00123456);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillBoxMode0);

void BM_Memset(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kW) * kH);
    for (auto _ : state) {
        // Covers the same 800 * 600 * 4 = 1,920,000 bytes as the mode 0 fill.
        std::memset(target.data(), 0x12, target.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memset);

void BM_FillBoxMode1(benchmark::State& state) {
    SetDrawState(1, 128);
    Target target;
    for (auto _ : state) {
        softrender::BlendFillMemImgBox(&target.img, 0, 0, kW, kH, 0x00123456);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillBoxMode1);

void BM_PixmanOverFill(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kW) * kH, 0x40404040u);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    // Each colour byte is repeated to fill 16 bits, 0x12 becoming 0x1212, which keeps the same
    // fraction of full scale.
    const pixman_color_t colour{0x1212, 0x3434, 0x5656, 0x8080};  // half alpha, as parameter 128
    const pixman_box32_t box{0, 0, kW, kH};
    for (auto _ : state) {
        pixman_image_fill_boxes(PIXMAN_OP_OVER, dst, &colour, 1, &box);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanOverFill);

void BM_FilledCircleMode1(benchmark::State& state) {
    SetDrawState(1, 128);
    Target target;
    for (auto _ : state) {
        softrender::DrawCircleOnMemImg(&target.img, kCX, kCY, kRadius, 0x00123456, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FilledCircleMode1);

// The same disc as one box per row, filled by pixman.
void BM_PixmanOverDiscRows(benchmark::State& state) {
    std::vector<uint32_t> target(size_t(kW) * kH, 0x40404040u);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    const pixman_color_t colour{0x1212, 0x3434, 0x5656, 0x8080};
    std::vector<pixman_box32_t> rows;
    for (int dy = -kRadius; dy <= kRadius; dy++) {
        // Half the width of the row at height dy: 250 at dy = 0, 200 at dy = 150 and 0 at the top
        // and bottom rows, where one pixel remains. The right edge is exclusive, hence the + 1
        // below.
        const int half = int(std::sqrt(double(kRadius) * kRadius - double(dy) * dy));
        if (kCY + dy >= 0 && kCY + dy < kH)
            rows.push_back(pixman_box32_t{std::max(0, kCX - half), kCY + dy, std::min(kW, kCX + half + 1),
                                          kCY + dy + 1});
    }
    for (auto _ : state) {
        // The rows do not overlap, so a pass blends each pixel of the disc once.
        pixman_image_fill_boxes(PIXMAN_OP_OVER, dst, &colour, int(rows.size()), rows.data());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanOverDiscRows);

}  // namespace
