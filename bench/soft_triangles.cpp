// The software triangles on an 800 x 600 32-bit target, each beside its reference in the same
// run: solid triangles against pixman's triangle compositing with a solid source (aliased a1
// mask, and the usual antialiased a8 one), a 256 x 256 sprite on a rotated quad against pixman's
// nearest affine composite of it, and the same quad as two perspective triangles with a Z image.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "QvLib.h"
#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "screen/blend_tables.h"
#include "softrender/triangles.h"
#include "softrender/triangles_3d.h"

namespace {

constexpr int kTargetW = 800, kTargetH = 600, kSprite = 256, kTriangles = 64;

// Holds everything the benchmarks below draw with. The three images are allocated in the
// constructor and freed in the destructor, and the solid triangles lie as consecutive groups of
// three vertices.
struct Scene {
    MEMIMG target{}, zImage{}, sprite{};
    std::vector<softrender::SoftTriangleVertex> solid;  // kTriangles x 3
    Scene() {
        // The tables and settings are prepared once here, not per benchmark, so code that changes
        // them later would alter every engine run that follows.
        screen::BuildBlendTables();
        SetBlendGraphRamp2D(nullptr, 128, 255);
        DrawSettings& ds = MutableDrawSettings();
        ds.blendMode = 0;
        ds.blendParam = 255;
        ds.drawColor = 0xFFFFFF;
        ds.drawArea = Rect{0, 0, kTargetW, kTargetH};
        InitMemImg(&target, kTargetW, kTargetH, -1, 0, kMemImgXrgb, 0, 0, 0);
        std::memset(target.pixels, 0x40, size_t(target.pitch) * kTargetH);
        InitZBufferMemImg(&zImage, kTargetW, kTargetH);
        InitMemImg(&sprite, kSprite, kSprite, -1, 0, kMemImgXrgb, 0, 0, 0);
        for (int y = 0; y < kSprite; y++)
            for (int x = 0; x < kSprite; x++) {
                // The shift keeps the upper 24 bits of the wrapped product, so neighbouring pixels
                // get scattered colours and the top byte stays 0.
                uint32_t v = uint32_t(x * 5 + y * 3) * 2654435761u >> 8;
                std::memcpy(sprite.pixels + size_t(y) * sprite.pitch + x * 4, &v, 4);
            }
        // Triangles of 40 to 240 pixels across, anywhere on the target.
        std::mt19937 rng(5);
        for (int i = 0; i < kTriangles; i++) {
            // Centres run from 120 to 679 across and 120 to 479 down, and r from 20 to 119, so
            // vertices stay within 1 to 798 and 1 to 598 and nothing is clipped. The fixed seed
            // gives the same triangles on every run.
            const int cx = 120 + int(rng() % 560), cy = 120 + int(rng() % 360), r = 20 + int(rng() % 100);
            for (int k = 0; k < 3; k++) {
                // 2.0944 is a third of a turn in radians, which makes the triangles equilateral up
                // to rounding; 0.7 per index turns each one differently.
                const double a = (i * 0.7 + k * 2.0944);
                solid.push_back({cx + int(r * std::cos(a)), cy + int(r * std::sin(a)), 0, 0});
            }
        }
    }
    ~Scene() {
        FreeMemImg(&target);
        FreeMemImg(&zImage);
        FreeMemImg(&sprite);
    }
};

// The scene is built on the first call. The benchmarks call this before their timed loops, so the
// setup is not measured, but they all draw on the same target and find the pixels left by earlier
// runs.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The sprite turned by 30 degrees about its centre placed at (400, 300).
constexpr double kAngle = 0.5235987755982988;
// Corners come in the order top left, top right, bottom left, bottom right of the unturned sprite,
// and the callers rely on it. The first, (-128, -128), goes to about (353.15, 125.15) and the last
// to (446.85, 474.85).
void QuadCorners(double out[4][2]) {
    const double c = std::cos(kAngle), s = std::sin(kAngle), h = kSprite / 2.0;
    const double local[4][2] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
    for (int i = 0; i < 4; i++) {
        out[i][0] = 400 + local[i][0] * c - local[i][1] * s;
        out[i][1] = 300 + local[i][0] * s + local[i][1] * c;
    }
}

// ---------------------------------------------------------------- solid triangles

void BM_SolidTriangles_Engine(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        // Each call gets a pointer to the first of three consecutive vertices.
        for (int i = 0; i < kTriangles; i++)
            softrender::DrawMemImgTriangle(&s.target, nullptr, &s.solid[size_t(i) * 3], 0, nullptr,
                                           0x00336699);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}

void SolidTrianglesPixman(benchmark::State& state, pixman_format_code_t maskFormat) {
    Scene& s = TheScene();
    // Wraps the scene's own pixels, so pixman draws into the same memory as the engine; unref
    // later releases the wrapper and not the pixels.
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kTargetW, kTargetH, reinterpret_cast<uint32_t*>(s.target.pixels), s.target.pitch);
    pixman_color_t colour{0x3333, 0x6666, 0x9999, 0xFFFF};
    pixman_image_t* src = pixman_image_create_solid_fill(&colour);
    std::vector<pixman_triangle_t> tris;
    for (int i = 0; i < kTriangles; i++) {
        const auto* v = &s.solid[size_t(i) * 3];
        // Pixel centres, as the engine samples them.
        auto p = [](int x, int y) {
            // Coordinates are 16.16 fixed point, so vertex 100 becomes 100.5.
            return pixman_point_fixed_t{pixman_int_to_fixed(x) + pixman_fixed_1 / 2,
                                        pixman_int_to_fixed(y) + pixman_fixed_1 / 2};
        };
        tris.push_back({p(v[0].x, v[0].y), p(v[1].x, v[1].y), p(v[2].x, v[2].y)});
    }
    for (auto _ : state) {
        // All the triangles go in one call, while the engine is called once for each; the item
        // count is per triangle in both.
        pixman_composite_triangles(PIXMAN_OP_SRC, src, dst, maskFormat, 0, 0, 0, 0, kTriangles, tris.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
void BM_SolidTriangles_PixmanA1(benchmark::State& state) {
    SolidTrianglesPixman(state, PIXMAN_a1);
}
void BM_SolidTriangles_PixmanA8(benchmark::State& state) {
    SolidTrianglesPixman(state, PIXMAN_a8);
}

// ---------------------------------------------------------------- the rotated sprite

void BM_RotatedQuad_Engine(benchmark::State& state) {
    Scene& s = TheScene();
    double c[4][2];
    QuadCorners(c);
    // The corners are cut to whole pixels: (353, 125), (574, 253), (225, 346) and (446, 474).
    const softrender::SoftQuadCorners q{int(c[0][0]), int(c[0][1]), int(c[1][0]), int(c[1][1]),
                                        int(c[2][0]), int(c[2][1]), int(c[3][0]), int(c[3][1])};
    for (auto _ : state) {
        softrender::DrawMemImgQuad(&s.target, &s.sprite, &q, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // Items are sprite pixels, 65,536 a pass. The quad is turned but not scaled, so it covers
    // about as many target pixels.
    state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
}

void BM_RotatedQuad_PixmanNearestAffine(benchmark::State& state) {
    Scene& s = TheScene();
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kTargetW, kTargetH, reinterpret_cast<uint32_t*>(s.target.pixels), s.target.pitch);
    // In this format the top byte is ignored and the sprite counts as opaque, which matters
    // because its stored top bytes are 0.
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kSprite, kSprite, reinterpret_cast<uint32_t*>(s.sprite.pixels), s.sprite.pitch);
    // Destination to source: turn back about the centre.
    pixman_transform_t t;
    const double c = std::cos(kAngle), sn = std::sin(kAngle), h = kSprite / 2.0;
    // The identity has to come first, since the calls below multiply onto what t already holds.
    // Target point (400, 300) then maps to (128, 128), and the corner at (353.15, 125.15) to about
    // (0, 0).
    pixman_transform_init_identity(&t);
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-400), pixman_double_to_fixed(-300));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(c), pixman_double_to_fixed(-sn));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(h), pixman_double_to_fixed(h));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    double q[4][2];
    QuadCorners(q);
    // The box starts inside out so that the first corner replaces all four bounds. It ends as 225
    // to 575 across and 125 to 475 down, 350 x 350 pixels.
    int x0 = kTargetW, y0 = kTargetH, x1 = 0, y1 = 0;
    for (auto& p : q) {
        x0 = std::min(x0, int(p[0])), y0 = std::min(y0, int(p[1]));
        x1 = std::max(x1, int(p[0]) + 1), y1 = std::max(y1, int(p[1]) + 1);
    }
    for (auto _ : state) {
        // OVER leaves the pixels outside the turned sprite alone, as the engine's quad does.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, x0, y0, 0, 0, x0, y0, x1 - x0, y1 - y0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

// ---------------------------------------------------------------- perspective triangles

void BM_RotatedQuad_Perspective3DWithZ(benchmark::State& state) {
    Scene& s = TheScene();
    double c[4][2];
    QuadCorners(c);
    // The corners differ only in position and in u and w, which run from 0 to 1 over the sprite;
    // here w is its vertical coordinate.
    auto v = [&c](int i, float u, float w) {
        return softrender::TransformedVertex{
            float(c[i][0]), float(c[i][1]), 0.5f, 1.0f, 255, 255, 255, 255, u, w};
    };
    // The two triangles share the edge between corners 1 and 2 and together cover the quad. Listed
    // in this order, they wind in opposite directions.
    const softrender::TransformedVertex first[3] = {v(0, 0, 0), v(1, 1, 0), v(2, 0, 1)};
    const softrender::TransformedVertex second[3] = {v(1, 1, 0), v(2, 0, 1), v(3, 1, 1)};
    // The refresh covers rows 100 to 499, enough for the quad's rows 125 to 474, and is part of
    // the measured time: 400 * 1600 = 640,000 bytes a pass.
    for (auto _ : state) {
        // The stored depths are refreshed so every pixel passes and writes.
        for (int y = 100; y < 500; y++) std::memset(s.zImage.pixels + size_t(y) * s.zImage.pitch, 0xFF, 1600);
        softrender::DrawMemImgTriangle3D(&s.target, &s.zImage, &s.sprite, first, 0, nullptr, 1, 0, 0, 0);
        softrender::DrawMemImgTriangle3D(&s.target, &s.zImage, &s.sprite, second, 0, nullptr, 1, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprite * kSprite);
}

// Benchmarks run in registration order by default, so each engine run comes before its references.
BENCHMARK(BM_SolidTriangles_Engine);
BENCHMARK(BM_SolidTriangles_PixmanA1);
BENCHMARK(BM_SolidTriangles_PixmanA8);
BENCHMARK(BM_RotatedQuad_Engine);
BENCHMARK(BM_RotatedQuad_PixmanNearestAffine);
BENCHMARK(BM_RotatedQuad_Perspective3DWithZ);

}  // namespace
