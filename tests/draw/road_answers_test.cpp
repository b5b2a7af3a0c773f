// Calls the roads once answered differently, as a program meets them on every road (software
// rendering and surfaces at 16 and 32 bits, and the 3D device): an ellipse of no width or height
// draws nothing and answers 0, and a tiled fill or divided graphs the 2D roads cannot make are
// refused alike.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "draw_test_fixture.h"

namespace road_answers_test {

namespace {

constexpr int kW = 320, kH = 240;

using drawtest::Road;
using drawtest::RoadName;

class RoadAnswersTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(0x202020)), 0);
    }
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    // A 32 x 32 picture of one colour, kept for the caller to free.
    static GraphImage Picture(uint32_t rgb) {
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageXRGB8_NoLock(32, 32, &image), 0);
        for (int j = 0; j < 32; j++)
            for (int i = 0; i < 32; i++) {
                const uint32_t v = 0xFF000000u | rgb;
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        return image;
    }
};

TEST_P(RoadAnswersTest, AnEllipseOfNoWidthOrHeightDrawsNothingAndAnswersZero) {
    const std::vector<uint32_t> before = Screen();
    for (int fill : {0, 1}) {
        EXPECT_EQ(DrawColorEllipse(100, 100, 0, 20, C(0xFFFFFF), fill), 0);
        EXPECT_EQ(DrawColorEllipse(100, 100, 20, 0, C(0xFFFFFF), fill), 0);
        EXPECT_EQ(DrawColorEllipse(100, 100, 0, 0, C(0xFFFFFF), fill), 0);
    }
    EXPECT_TRUE(Screen() == before) << "an ellipse of no width or height drew";
}

TEST_P(RoadAnswersTest, TiledFillsAndDividedGraphsTheRoadsCannotMakeAreRefusedAlike) {
    GraphImage image = Picture(0x00FF00);
    const int graph = CreateGraphFromGraphImageDefault(&image);
    ASSERT_GT(graph, 0);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(FillRectWithTiledGraph(0, 0, 100, 100, 0, 0, inf, 0, graph, 0), -1);
    EXPECT_EQ(FillRectWithTiledGraph(0, 0, 100, 100, 0, 0, 1, inf, graph, 0), -1);
    EXPECT_EQ(FillRectWithTiledGraph(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 1, 0, graph, 0), -1);
    EXPECT_EQ(FillRectWithTiledGraph(0, 0, 100, 100, 0, 0, 1, 0, graph, 0), 0);
    int handles[4] = {};
    EXPECT_EQ(CreateQVDivGraph(&image, nullptr, 4, 2, 2, 0, 16, handles, 1), -1);
    EXPECT_EQ(CreateQVDivGraph(&image, nullptr, 4, 2, 2, 16, 0, handles, 1), -1);
    ASSERT_EQ(CreateQVDivGraph(&image, nullptr, 4, 2, 2, 16, 16, handles, 1), 0);
    // An unknown source mode, and pieces placed past the picture, are refused on every road.
    EXPECT_EQ(
        BltImagePointToGraph(nullptr, nullptr, nullptr, nullptr, 7, &image, nullptr, 0, 0, handles[0], 0),
        -1);
    EXPECT_EQ(BltBmpToDivGraph(nullptr, nullptr, nullptr, nullptr, 0, &image, nullptr, 4, 65537, 1, 16, 16,
                               handles, 0),
              -1);
    EXPECT_EQ(
        BltBmpToDivGraph(nullptr, nullptr, nullptr, nullptr, 0, &image, nullptr, 4, 2, 2, 16, 16, handles, 0),
        0);
    FreeGraphImage_NoLock(&image);
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, RoadAnswersTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace road_answers_test
