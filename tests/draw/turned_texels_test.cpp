// A graph turned at scale 1 shows, at each pixel q from its centre, the texel at q turned back
// plus half the graph's size, on every road: a picture whose every texel is its own colour finds
// a road that samples half a texel on (the device once did, at most pixels of every turned graph).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "draw_test_fixture.h"

namespace turned_texels_test {
namespace {

using drawtest::Road;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{4, 4}, {5, 3}, {6, 7}, {9, 8}};
constexpr int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
// A graph whose red and green say each texel's column and row, a step of 16 apiece: 16-bit
// targets keep them. Blue marks a drawn pixel.
int ColumnsAndRows(const Size& size) {
    return lifetest::GraphFromPixels(size.w, size.h, false, [](int x, int y) {
        return uint32_t(16 + x * 16) << 16 | uint32_t(16 + y * 16) << 8 | 0x80u;
    });
}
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

// At scale 1 and a whole number of quarter turns the picture turns exactly: each pixel shows the
// texel under its centre turned back, so every texel shows once, in order, none lost at the far
// edge of a reversed axis. The same for four corners placed as the turned rectangle.
TEST_P(TurnedTexelsTest, QuarterTurnsShowEachTexelOnceInOrder) {
    StartOnRoad(320, 240, GetParam().bits, GetParam().software, GetParam().device);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    constexpr int kX = 100, kY = 90, kSpan = 24;
    for (const Size& size : kSizes) {
        const int picture = ColumnsAndRows(size);
        for (int quarter = 0; quarter < 4; quarter++)
            for (const bool corners : {false, true}) {
                SCOPED_TRACE(::testing::Message() << size.w << " x " << size.h << ", " << quarter
                                                  << " quarter turns" << (corners ? ", four corners" : ""));
                // The turn sends texel place (u, v) from the pivot to (c u - s v, s u + c v).
                const int c = kCos[quarter], s = kSin[quarter];
                const int pu = size.w / 2, pv = size.h / 2;
                ASSERT_EQ(SetDrawTarget(-2), 0);
                ASSERT_EQ(ClearDrawTargetImage(), 0);
                if (corners) {
                    const auto px = [&](int u, int v) { return kX + c * (u - pu) - s * (v - pv); };
                    const auto py = [&](int u, int v) { return kY + s * (u - pu) + c * (v - pv); };
                    ASSERT_EQ(DrawGraphFourCorners(px(0, 0), py(0, 0), px(size.w, 0), py(size.w, 0),
                                                   px(size.w, size.h), py(size.w, size.h), px(0, size.h),
                                                   py(0, size.h), picture, 0),
                              0);
                } else {
                    ASSERT_EQ(DrawGraphRotated(kX, kY, 1.0, quarter * M_PI / 2, picture, 0, 0), 0);
                }
                const std::vector<drawtest::Argb> got = drawtest::ReadArgb(-2, 320, 240);
                int wrong = 0;
                std::string first;
                for (int y = kY - kSpan; y < kY + kSpan; y++)
                    for (int x = kX - kSpan; x < kX + kSpan; x++) {
                        // The pixel's centre turned back, in texels from the graph's corner.
                        const double dx = x + 0.5 - kX, dy = y + 0.5 - kY;
                        const int u = int(std::floor(c * dx + s * dy + pu)),
                                  v = int(std::floor(-s * dx + c * dy + pv));
                        const bool inside = u >= 0 && v >= 0 && u < size.w && v < size.h;
                        const drawtest::Argb& p = got[size_t(y) * 320 + size_t(x)];
                        const int column = p.r / 16 - 1, row = p.g / 16 - 1;
                        const bool right = inside ? p.b > 0 && column == u && row == v : p.b == 0;
                        if (!right && wrong++ == 0)
                            first =
                                ::testing::PrintToString(std::vector<int>{x - kX, y - kY, u, v, column, row});
                    }
                EXPECT_EQ(wrong, 0) << "first (place from the pivot, texel asked, texel shown): " << first;
            }
        DeleteGraphHandle(picture, 0);
    }
}

// A tiled fill turned by a whole number of quarter turns at scale 1 shows each texel once a tile,
// in order: from pixel to pixel along a row or a column the texel steps by one, wrapping at the
// tile's edge, never repeated or skipped.
TEST_P(TurnedTexelsTest, QuarterTurnedTiledFillsStepOneTexelAPixel) {
    StartOnRoad(320, 240, GetParam().bits, GetParam().software, GetParam().device);
    ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    constexpr int kLeft = 40, kTop = 30, kRight = 101, kBottom = 77;
    for (const Size& size : kSizes) {
        const int picture = ColumnsAndRows(size);
        for (int quarter = 0; quarter < 4; quarter++) {
            SCOPED_TRACE(::testing::Message()
                         << size.w << " x " << size.h << ", " << quarter << " quarter turns");
            const int c = kCos[quarter], s = kSin[quarter];
            ASSERT_EQ(SetDrawTarget(-2), 0);
            ASSERT_EQ(ClearDrawTargetImage(), 0);
            ASSERT_EQ(FillRectWithTiledGraph(kLeft, kTop, kRight, kBottom, 3, 2, 1.0, quarter * M_PI / 2,
                                             picture, 0),
                      0);
            const std::vector<drawtest::Argb> got = drawtest::ReadArgb(-2, 320, 240);
            const auto texel = [&](int x, int y) {
                const drawtest::Argb& p = got[size_t(y) * 320 + size_t(x)];
                return std::pair<int, int>(p.b > 0 ? p.r / 16 - 1 : -1, p.g / 16 - 1);
            };
            const auto wrap = [](int a, int n) { return ((a % n) + n) % n; };
            int wrong = 0, blank = 0;
            std::string first;
            for (int y = kTop; y < kBottom; y++)
                for (int x = kLeft; x < kRight; x++) {
                    const auto [u, v] = texel(x, y);
                    if (u < 0) {
                        blank++;
                        continue;
                    }
                    // The texel a pixel to the right and a pixel down.
                    bool right = true;
                    if (x + 1 < kRight) {
                        const auto [nu, nv] = texel(x + 1, y);
                        right = right && nu == wrap(u + c, size.w) && nv == wrap(v - s, size.h);
                    }
                    if (y + 1 < kBottom) {
                        const auto [nu, nv] = texel(x, y + 1);
                        right = right && nu == wrap(u + s, size.w) && nv == wrap(v + c, size.h);
                    }
                    if (!right && wrong++ == 0)
                        first = ::testing::PrintToString(std::vector<int>{x, y, u, v});
                }
            EXPECT_EQ(blank, 0);
            EXPECT_EQ(wrong, 0) << "first (place, texel shown there): " << first;
        }
        DeleteGraphHandle(picture, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, TurnedTexelsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace turned_texels_test
