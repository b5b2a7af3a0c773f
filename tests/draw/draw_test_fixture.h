// The drawing tests' fixture: a running library in software rendering (or on surfaces) with
// the back buffer selected, targets filled and read back pixel by pixel, and small graphs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"

namespace drawtest {

constexpr uint32_t kBackground = 0x222222;

class DrawFrontTest : public lifetest::WindowedScreenTest {
  protected:
    // Software rendering (or the surfaces) at 320 x 240, 32 bits, with the back buffer selected
    // as a program does.
    void StartSoftware(bool software = true) {
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        if (software)
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        FillTarget(-2, kBackground);
    }
    // Screens and graphs lock through the public entries, which take the library lock: the pump
    // thread meanwhile may hold the device's context.
    static int Lock(int target, int* pitch, void** pixels) {
        return LockGraphPixels(target, pitch, pixels, nullptr);
    }
    static void Unlock(int target) { UnlockGraphPixels(target); }
    static void FillTarget(int target, uint32_t value) {
        int pitch = 0;
        void* pixels = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphWidthHeight(target, &w, &h), 0);
        ASSERT_EQ(Lock(target, &pitch, &pixels), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, &value, 4);
        Unlock(target);
    }
    // The colour part of each pixel of a w x h block of the target at (x, y), row by row.
    static std::vector<uint32_t> Pixels(int target, int x, int y, int w, int h) {
        int pitch = 0;
        void* pixels = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(Lock(target, &pitch, &pixels), 0);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y + j) * pitch + (x + i) * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        Unlock(target);
        return out;
    }
    static uint32_t Pixel(int target, int x, int y) { return Pixels(target, x, y, 1, 1)[0]; }
    static uint32_t KeyColour() {
        int r = 0, g = 0, b = 0;
        GetDefaultTransColor(&r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    // A 3 x 2 graph; pixel (i, j) is 0x10 * (i + 1) + j in blue and 0x40 in red. With alpha, the
    // pixel (0, 0) is clear; without, it has the default key colour.
    static int MakeGraph(bool alpha) {
        GraphImage image{};
        EXPECT_EQ(
            alpha ? CreateGraphImageARGB8_NoLock(3, 2, &image) : CreateGraphImageXRGB8_NoLock(3, 2, &image),
            0);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 3; i++) {
                uint32_t v = i == 0 && j == 0 ? (alpha ? 0u : 0xFF000000u | KeyColour())
                                              : 0xFF400000u | uint32_t(0x10 * (i + 1) + j);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return graph;
    }
};

// A road a program's drawing can take: software rendering or surfaces, at 16 or 32 bits, or the
// 3D device.
struct Road {
    bool software;
    int bits;
    bool device = false;
};
inline std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
    return std::string(info.param.device     ? "Device"
                       : info.param.software ? "Software"
                                             : "Surfaces") +
           std::to_string(info.param.bits);
}
// Every 2D road, for a suite's instantiation.
inline auto EveryRoad() {
    return ::testing::Values(Road{true, 32}, Road{true, 16}, Road{false, 32}, Road{false, 16});
}
// The 2D roads and the 3D device, 16 and 32 bits.
inline auto EveryRoadAndDevice() {
    return ::testing::Values(Road{true, 32}, Road{true, 16}, Road{false, 32}, Road{false, 16},
                             Road{false, 32, true}, Road{false, 16, true});
}

// A pixel split into alpha and colour.
struct Argb {
    int a, r, g, b;
};
// Every pixel of a w x h target, row by row, read through the public lock and split out of its
// format; alpha is 255 where the format has none.
inline std::vector<Argb> ReadArgb(int target, int w, int h) {
    if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* f = nullptr;
    std::vector<Argb> out;
    uint32_t last = 0;
    Argb split{};
    EXPECT_EQ(LockGraphPixels(target, &pitch, &pixels, &f), 0);
    if (!pixels || !f) return out;
    out.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                        size_t(f->bytesPerPixel));
            // Runs of one value are split once: a call a pixel is most of a read-back's time.
            if (out.empty() || v != last) SplitColorValue(f, v, &split.r, &split.g, &split.b, &split.a);
            last = v;
            Argb p = split;
            if (!f->alphaMask) p.a = 255;
            out.push_back(p);
        }
    UnlockGraphPixels(target);
    return out;
}

}  // namespace drawtest
