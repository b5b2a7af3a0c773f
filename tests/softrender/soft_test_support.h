// Helpers of the software-renderer tests: memory images filled from vectors, pixels read back,
// and the draw state set for one draw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/blend_tables.h"
#include "screen/screen.h"
#include "screen/screen_state.h"

namespace softtest {

// A memory image that frees itself.
struct Img {
    MEMIMG m{};
    std::vector<uint8_t> codes;  // run codes made by the test
    Img(int w, int h, int type, int palette = 0, int alpha = 0, uint32_t key = 0) {
        EXPECT_EQ(InitMemImg(&m, w, h, -1, key, type, palette, alpha, 0), 0);
        std::memset(m.pixels, 0, size_t(m.pitch) * size_t(h));
    }
    ~Img() {
        m.runCodes = nullptr;  // the test's own vector, when set
        FreeMemImg(&m);
    }
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;
    int bpp() const { return m.format->bytesPerPixel; }
    uint32_t at(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + ptrdiff_t(y) * m.pitch + x * bpp(), size_t(bpp()));
        return v;
    }
    void set(int x, int y, uint32_t v) {
        std::memcpy(m.pixels + ptrdiff_t(y) * m.pitch + x * bpp(), &v, size_t(bpp()));
    }
    void fill(uint32_t v) {
        for (int y = 0; y < m.height; y++)
            for (int x = 0; x < m.width; x++) set(x, y, v);
    }
    std::vector<uint32_t> all() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < m.height; y++)
            for (int x = 0; x < m.width; x++) out.push_back(at(x, y));
        return out;
    }
    // Marks the image's run codes from per-pixel kinds (0 transparent, 1 opaque, 2 translucent),
    // neighbours of one kind joined into runs of up to 64 as the engine codes them.
    void setRunKinds(const std::vector<int>& kinds) {
        codes.clear();
        for (int y = 0; y < m.height; y++) {
            for (int x = 0; x < m.width;) {
                const int kind = kinds[size_t(y * m.width + x)];
                int n = 1;
                while (x + n < m.width && n < kRunMaxLength && kinds[size_t(y * m.width + x + n)] == kind)
                    n++;
                codes.push_back(uint8_t(kind * 64 + n - 1));
                x += n;
            }
            codes.push_back(kRunRowEnd);
        }
        m.runCodes = codes.data();
        m.runCodesValid = 1;
    }
    void set16Palette(int i, uint16_t v) {
        std::memcpy(reinterpret_cast<uint8_t*>(m.palette) + i * 2, &v, 2);
    }
};

// The draw state of one draw: blend mode and parameter, tint colour, draw area, MMX switch.
inline void SetState(int mode, int param, uint32_t color, Rect area, int mmx = 0) {
    DrawSettings& ds = MutableDrawSettings();
    ds.blendMode = mode;
    ds.blendParam = param;
    ds.drawColor = color;
    ds.drawArea = area;
    screen::Screen().mmx = mmx;
}

class SoftRenderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        screen::BuildBlendTables();
        SetBlendGraphRamp2D(nullptr, 128, 255);  // the identity ramp
    }
    void SetUp() override { SetState(0, 255, 0xFFFFFF, Rect{0, 0, 0, 0}); }
};

// The engine started windowed at 320 x 240 x 32, with software rendering or on display
// surfaces (without the 3D device).
class StartedScreenTest : public lifetest::LibraryLifeTest {
  protected:
    void Start(bool softwareRendering) {
        screen::ResetScreenState();
        UseWindowedMode();
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        if (softwareRendering)
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(CheckScreenIsMemImg(), softwareRendering ? 1 : 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

// A graph made from a w x h picture, with alpha or plain 32-bit, whose pixels pixel(x, y) gives.
template <class Pixel>
int MakeGraphFrom(int w, int h, bool alpha, Pixel pixel) {
    GraphImage image{};
    EXPECT_EQ(alpha ? CreateGraphImageARGB8_NoLock(w, h, &image) : CreateGraphImageXRGB8_NoLock(w, h, &image),
              0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = pixel(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
        }
    int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage_NoLock(&image);
    return graph;
}

// The 4 x 2 graph of the graph-draw tests: column x of row y is (x + 1) * 0x10 + y in blue;
// (0, 0) is clear (alpha graph) or black, the transparent colour (plain graph).
inline int MakeNumberedGraph(bool alpha) {
    return MakeGraphFrom(4, 2, alpha, [](int x, int y) {
        return x == 0 && y == 0 ? 0u : 0xFF000000u | uint32_t((x + 1) * 0x10 + y);
    });
}

}  // namespace softtest
