// Graphs stretched, enlarged by uneven scales or with the far corner first (mirrored on that
// axis), as a program meets them on every road (software rendering and surfaces at 16 and 32
// bits, the 3D device): each pixel shows the texel the stepping gives (the texel under its
// top-left corner), counted from the far side when mirrored, so a scaled sprite, or one turned to
// face the other way, shows the same texels on every machine; clipped by the draw area, the
// pixels left show what the whole draw shows there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace mirrored_stretch_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr int kGraphW = 48, kGraphH = 8;

using drawtest::Road;
using drawtest::RoadName;

// A texel's column and row in its colour, exact at 16 bits: red and green the column, blue the row.
uint32_t TexelColour(int x, int y) {
    return 0xFF000000u | uint32_t(x % 8 * 32) << 16 | uint32_t(x / 8 * 40) << 8 | uint32_t(y * 32);
}
int ColumnOf(uint32_t rgb) {
    return int(((rgb >> 16 & 0xFF) + 16) / 32) + 8 * int(((rgb >> 8 & 0xFF) + 20) / 40);
}
int RowOf(uint32_t rgb) {
    return int(((rgb & 0xFF) + 16) / 32);
}

// The texel a pixel shows, k pixels from the rectangle's near edge of the ordered size, of a
// graph's size n drawn over size: the 16.16 stepping, from the far side when mirrored.
int SteppedTexel(int k, int n, int size, bool mirrored) {
    const int64_t step = (int64_t(size) << 16) / n;
    const int texel = int((int64_t(k) << 16) / step);
    return mirrored ? n - 1 - texel : texel;
}

class MirroredStretchTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        graph_ = lifetest::GraphFromPixels(kGraphW, kGraphH, false, TexelColour);
        ASSERT_GT(graph_, 0);
    }
    int graph_ = -1;
};

TEST_P(MirroredStretchTest, EachPixelShowsTheSteppedTexel) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2;
        int clipLeft, clipRight;  // the draw area's columns
    };
    const Case cases[] = {
        {"mirrored left-right, enlarged", 117, 20, 10, 36, 0, kW},
        {"mirrored top-bottom, enlarged", 10, 60, 58, 44, 0, kW},
        {"mirrored both ways", 230, 100, 130, 80, 0, kW},
        {"mirrored left-right, clipped", 117, 120, 10, 136, 40, 80},
        {"mirrored left-right, reduced", 120, 150, 90, 166, 0, kW},
        {"enlarged by uneven scales", 10, 180, 131, 209, 0, kW},
        {"enlarged a little", 150, 180, 203, 191, 0, kW},
        {"enlarged, clipped", 140, 200, 247, 236, 161, 213},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, 0), 0);
        ASSERT_EQ(SetDrawClipRect(c.clipLeft, 0, c.clipRight, kH), 0);
        ASSERT_EQ(DrawGraphStretched(c.x1, c.y1, c.x2, c.y2, graph_, 0), 0);
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        const std::vector<uint32_t> screen = lifetest::ReadBackBufferRgb(kW, kH);
        ASSERT_EQ(screen.size(), size_t(kW) * kH);
        const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
        const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
        int wrong = 0, drawn = 0;
        std::string first;
        for (int y = top; y < bottom; ++y)
            for (int x = std::max(left, c.clipLeft); x < std::min(right, c.clipRight); ++x) {
                const uint32_t rgb = screen[size_t(y) * kW + size_t(x)];
                const int column = SteppedTexel(x - left, kGraphW, right - left, c.x2 < c.x1);
                const int row = SteppedTexel(y - top, kGraphH, bottom - top, c.y2 < c.y1);
                drawn++;
                if (ColumnOf(rgb) == column && RowOf(rgb) == row) continue;
                if (!wrong++)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows texel (" +
                            std::to_string(ColumnOf(rgb)) + ", " + std::to_string(RowOf(rgb)) + "), not (" +
                            std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        EXPECT_EQ(wrong, 0) << "of " << drawn << " pixels; first " << first;
    }
}

// A graph mirrored at a float place is placed at it truncated toward zero, as DrawGraphAtFloat
// places one, and keeps its size there, partly off the target's left or top edge too: every
// pixel shows its own texel counted from the far side, point-sampled or filtered.
TEST_P(MirroredStretchTest, AMirroredGraphAtAFloatPlaceKeepsItsSize) {
    struct Case {
        float x, y;
        int sampling;
    };
    const Case cases[] = {{-3.946f, 30.5f, 0}, {-12.731f, -2.6f, 1}, {-0.5f, 60.75f, 1}, {100.5f, 50.25f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", sampling " +
                     std::to_string(c.sampling));
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, 0), 0);
        ASSERT_EQ(SetDrawSamplingMode(c.sampling), 0);
        ASSERT_EQ(DrawGraphMirroredFloat(c.x, c.y, graph_, 0), 0);
        ASSERT_EQ(SetDrawSamplingMode(0), 0);
        const std::vector<uint32_t> screen = lifetest::ReadBackBufferRgb(kW, kH);
        ASSERT_EQ(screen.size(), size_t(kW) * kH);
        const int left = int(c.x), top = int(c.y);
        int wrong = 0, drawn = 0;
        std::string first;
        for (int y = std::max(top, 0); y < top + kGraphH; ++y)
            for (int x = std::max(left, 0); x < left + kGraphW; ++x) {
                const uint32_t rgb = screen[size_t(y) * kW + size_t(x)];
                const int column = kGraphW - 1 - (x - left), row = y - top;
                drawn++;
                if (ColumnOf(rgb) == column && RowOf(rgb) == row) continue;
                if (!wrong++)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") shows texel (" +
                            std::to_string(ColumnOf(rgb)) + ", " + std::to_string(RowOf(rgb)) + "), not (" +
                            std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        EXPECT_EQ(wrong, 0) << "of " << drawn << " pixels; first " << first;
        // Nothing lands past the graph's far column.
        EXPECT_EQ(screen[size_t(std::max(top, 0)) * kW + size_t(left + kGraphW)], 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, MirroredStretchTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace mirrored_stretch_test
