// A graph turned at scale 1 shows, at each pixel q from its centre, the texel at q turned back
// plus half the graph's size, on every road: a picture whose every texel is its own colour finds
// a road that samples half a texel on (the device once did, at most pixels of every turned graph).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "draw_test_fixture.h"

namespace turned_texels_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 48, kH = 40;
constexpr int kCentreX = 160, kCentreY = 120;

class TurnedTexelsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {};

TEST_P(TurnedTexelsTest, EachPixelShowsTheTexelItsPlaceTurnedBackFalls) {
    StartOnRoad(320, 240, 32, GetParam().software, GetParam().device);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    // Red and green say the texel's column and row.
    const int picture = lifetest::GraphFromPixels(
        kW, kH, false, [](int x, int y) { return uint32_t(x * 5) << 16 | uint32_t(y * 6) << 8 | 0x80u; });
    ASSERT_GT(picture, 0);
    for (double angle : {0.3, 1.31, -1.0, 3.0, -4.97}) {
        SCOPED_TRACE(angle);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphRotated(kCentreX, kCentreY, 1.0, angle, picture, 0, 0), 0);
        if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &f), 0);
        const double c = std::cos(angle), s = std::sin(angle);
        int shown = 0, wrong = 0;
        for (int y = kCentreY - 32; y < kCentreY + 32; y++)
            for (int x = kCentreX - 32; x < kCentreX + 32; x++) {
                // The place turned back, away from the picture's edges (where the roads may take
                // or leave a pixel).
                const double dx = x - kCentreX, dy = y - kCentreY;
                const double u = dx * c + dy * s + kW / 2, v = -dx * s + dy * c + kH / 2;
                if (u < 1 || v < 1 || u > kW - 1 || v > kH - 1) continue;
                uint32_t p = 0;
                std::memcpy(&p,
                            static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                            size_t(f->bytesPerPixel));
                int r = 0, g = 0, b = 0, a = 0;
                SplitColorValue(f, p, &r, &g, &b, &a);
                // At 16 bits a channel keeps 5 or 6 bits: a column is 5 levels, a row 6.
                const int column = (r + 2) / 5, row = (g + 3) / 6;
                shown++;
                // The texel itself or, where the place falls within a 32nd of a texel of its
                // edge, its neighbour.
                const auto near = [](int got, double want) {
                    return got == int(std::floor(want)) || got == int(std::floor(want + 1.0 / 32)) ||
                           got == int(std::floor(want - 1.0 / 32));
                };
                if (!near(column, u) || !near(row, v)) wrong++;
            }
        UnlockGraphPixels(-2);
        EXPECT_GT(shown, 1000);
        EXPECT_LE(wrong, shown / 50) << wrong << " of " << shown << " pixels show another texel";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, TurnedTexelsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace turned_texels_test
