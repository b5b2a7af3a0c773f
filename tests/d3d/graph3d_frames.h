// Frames drawn the same way on the texture road and on the 2D road, read back from the back
// buffer, and the ways of holding one against the other: pixel for pixel, within a pixel at the
// edges, or by what is covered at all.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_test_support.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen_lock.h"

namespace graph3dframes {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // colour part, row by row
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    bool Drawn(int x, int y) const { return At(x, y) != 0; }
    int DrawnCount() const {
        return int(std::count_if(pixels.begin(), pixels.end(), [](uint32_t v) { return v != 0; }));
    }
};

// A picture whose every pixel differs from its neighbours and none is black, so a pixel out of
// place or left out shows.
inline uint32_t Pattern(int x, int y) {
    const uint32_t v = uint32_t((x * 7 + y * 3) & 0xFF) << 16 | uint32_t((x * 13 + y * 29 + 40) & 0xFF) << 8 |
                       uint32_t((x ^ y) * 5 & 0xFF);
    return 0xFF000000u | (v & 0x7F7F7F) | 0x404040;
}

// A picture whose pixels name their own place modulo 64 (x and y four apart in red and green,
// so that a road that rounds a channel by one still tells them; never black), so a frame tells
// which texel each pixel shows.
inline uint32_t Coded(int x, int y) {
    return 0xFF000080u | uint32_t((x & 63) * 4 + 2) << 16 | uint32_t((y & 63) * 4 + 2) << 8;
}
inline void Decode(uint32_t v, int* x, int* y) {
    *x = int(v >> 16 & 0xFF) / 4;
    *y = int(v >> 8 & 0xFF) / 4;
}

inline int MakeGraph(int w, int h, const std::function<uint32_t(int, int)>& pixel = Pattern) {
    GraphImage image{};
    if (CreateGraphImageXRGB8_NoLock(w, h, &image) != 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage_NoLock(&image);
    return graph;
}

struct DrawCase {
    const char* name;
    int width, height;  // of the picture handed to draw
    std::function<void(int)> draw;
    uint32_t (*picture)(int, int) = Pattern;
};

// The frame with its one-pixel seams filled: a black pixel between two drawn ones, in a row or
// a column, takes the first one's colour. (The software triangles may leave such a pixel out
// where two triangles share an edge.)
inline Frame SeamsFilled(const Frame& f) {
    Frame out = f;
    for (int y = 1; y + 1 < f.height; ++y)
        for (int x = 1; x + 1 < f.width; ++x) {
            if (f.Drawn(x, y)) continue;
            if (f.Drawn(x - 1, y) && f.Drawn(x + 1, y))
                out.pixels[size_t(y) * size_t(f.width) + size_t(x)] = f.At(x - 1, y);
            else if (f.Drawn(x, y - 1) && f.Drawn(x, y + 1))
                out.pixels[size_t(y) * size_t(f.width) + size_t(x)] = f.At(x, y - 1);
        }
    return out;
}

class FrameTest : public lifetest::WindowedScreenTest {
  protected:
    void TearDown() override {
        WindowedScreenTest::TearDown();
        graph3dtest::LeaveTextureRoad();
    }
    // A running library on the texture road (or the 2D surface road, where no GL context can be
    // had) with the back buffer selected.
    static void Start(bool texture, int w = 800, int h = 600, int bits = 32) {
        if (texture) {
            graph3dtest::StartTextureRoad(w, h, bits);
        } else {
            UseSurfaceRoad();
            ASSERT_EQ(ChangeScreenMode(w, h, bits, 60), 0);
            ASSERT_EQ(InitializeLibrary(), 0);
        }
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        // The road taken is the one asked for.
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, texture);
    }
    static void Finish() {
        TerminateLibrary();
        graph3dtest::LeaveTextureRoad();
        UseSurfaceRoad(false);
        ResetEngineSettings();
        screen::ResetScreenState();
        UseWindowedMode();
    }
    static Frame Read() {
        FlushVertexBatch3D();
        Frame f;
        EXPECT_EQ(GetGraphWidthHeight(-2, &f.width, &f.height), 0);
        int pitch = 0;
        void* pixels = nullptr;
        const int locked = qvtest::LockScreenMemory(-2, &pitch, &pixels, nullptr);
        EXPECT_GE(locked, 0);
        if (locked < 0) return f;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, 4);
                f.pixels.push_back(v & 0xFFFFFF);
            }
        qvtest::UnlockScreenMemory(-2);
        return f;
    }
    // One frame per case drawn on the road chosen, each after a clear.
    static std::vector<Frame> DrawOn(bool texture, const std::vector<DrawCase>& cases) {
        Start(texture);
        std::vector<Frame> frames;
        for (const DrawCase& c : cases) {
            const int graph = MakeGraph(c.width, c.height, c.picture);
            EXPECT_GT(graph, 0);
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            c.draw(graph);
            frames.push_back(Read());
            DeleteGraphHandleNoLog(graph);
        }
        Finish();
        return frames;
    }

    // Pixels whose channels differ by more than tolerance; the first one described.
    static int Differences(const Frame& soft, const Frame& tex, int tolerance, std::string* first) {
        int n = 0;
        for (int y = 0; y < soft.height; ++y)
            for (int x = 0; x < soft.width; ++x) {
                const uint32_t p = soft.At(x, y), q = tex.At(x, y);
                int worst = 0;
                for (int s = 0; s < 24; s += 8)
                    worst = std::max(worst, std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)));
                if (worst > tolerance && !n++ && first) *first = Describe(x, y, p, q);
            }
        return n;
    }
    // Pixels of either frame that the other frame has nowhere in the 3 x 3 square around them:
    // what is drawn agrees but at the edges, where the two roads may take the neighbouring pixel.
    static int FarPixels(const Frame& soft, const Frame& tex, std::string* first) {
        return Far(soft, tex, first, [](uint32_t a, uint32_t b) { return a == b; });
    }
    // The same for what is covered at all (drawn or left black), whatever the colours, within
    // radius pixels.
    static int FarCoverage(const Frame& soft, const Frame& tex, std::string* first, int radius = 1) {
        return Far(
            soft, tex, first, [](uint32_t a, uint32_t b) { return (a != 0) == (b != 0); }, radius);
    }

    // Where both frames of a coded picture are drawn, pixels of the texture road whose texel is
    // more than reach texels (a pixel's worth: 1 where the picture is not shrunk) from every
    // texel the 2D road shows around the same place; modulo the code's 64, or modulo the
    // picture's size for tiled copies of a smaller picture.
    static int FarTexels(const Frame& soft, const Frame& tex, std::string* first, int reach = 1, int w = 64,
                         int h = 64) {
        auto apart = [](int a, int b, int size) {
            const int d = std::abs(a - b) % size;
            return std::min(d, size - d);
        };
        w = std::min(w, 64), h = std::min(h, 64);
        int n = 0;
        for (int y = 0; y < soft.height; ++y)
            for (int x = 0; x < soft.width; ++x) {
                const uint32_t q = tex.At(x, y);
                if (!q || !soft.At(x, y)) continue;
                int qx, qy;
                Decode(q, &qx, &qy);
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int sx = x + dx, sy = y + dy;
                        if (sx < 0 || sy < 0 || sx >= soft.width || sy >= soft.height || !soft.At(sx, sy))
                            continue;
                        int px, py;
                        Decode(soft.At(sx, sy), &px, &py);
                        near = apart(px, qx, w) <= reach && apart(py, qy, h) <= reach;
                    }
                if (!near && !n++ && first) {
                    int px, py;
                    Decode(soft.At(x, y), &px, &py);
                    char text[128];
                    snprintf(text, sizeof text, "(%d, %d): 2D texel (%d, %d), texture texel (%d, %d)", x, y,
                             px, py, qx, qy);
                    *first = text;
                }
            }
        return n;
    }

  private:
    static std::string Describe(int x, int y, uint32_t p, uint32_t q) {
        char text[96];
        snprintf(text, sizeof text, "(%d, %d): 2D %06x, texture %06x", x, y, p, q);
        return text;
    }
    template <class Same>
    static int Far(const Frame& soft, const Frame& tex, std::string* first, Same same, int radius = 1) {
        int n = 0;
        auto nearIn = [&](const Frame& other, int x, int y, uint32_t v) {
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int px = x + dx, py = y + dy;
                    if (px >= 0 && py >= 0 && px < other.width && py < other.height &&
                        same(other.At(px, py), v))
                        return true;
                }
            return false;
        };
        for (int y = 0; y < soft.height; ++y)
            for (int x = 0; x < soft.width; ++x) {
                const uint32_t p = soft.At(x, y), q = tex.At(x, y);
                if (same(p, q)) continue;
                if (!nearIn(soft, x, y, q) || !nearIn(tex, x, y, p))
                    if (!n++ && first) *first = Describe(x, y, p, q);
            }
        return n;
    }
};

}  // namespace graph3dframes
