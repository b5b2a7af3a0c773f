// Graphs and strings that show nothing, as a program meets them on every road (software rendering
// and surfaces at 16 and 32 bits, the 3D device): drawn wholly off the draw area, or with the draw
// target placed far off its surface, they answer 0 and change nothing; a place that is not a
// number, or a stretch of no width, is refused (-1) alike everywhere.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace offarea_graphs_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kBack = 0x202020, kInk = 0x30A0F0;
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

using drawtest::Road;
using drawtest::RoadName;

class OffAreaGraphsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        // A 16 x 16 graph of one colour, drawn through the public entries.
        graph_ = MakeDrawableGraph(16, 16);
        ASSERT_NE(graph_, -1);
        ASSERT_EQ(SetDrawTarget(graph_), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, 16, 16, C(kInk)), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(kBack)), 0);
    }
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    int graph_ = -1;
};

struct Call {
    const char* name;
    std::function<int()> draw;
};

// Every form of graph draw wholly beside, above or below the area, near and far, answers 0 and
// leaves the screen alone; the same graph on the area draws.
TEST_P(OffAreaGraphsTest, GraphsWhollyOffTheAreaAnswerZero) {
    const int g = graph_;
    const Vertex2D list[3] = {{-40, -40, 0, 0, 255, 255, 255, 255},
                              {-10, -40, 1, 0, 255, 255, 255, 255},
                              {-10, -10, 1, 1, 255, 255, 255, 255}};
    const Call calls[] = {
        {"stretched, left", [&] { return DrawGraphStretched(-100, 10, -20, 50, g, 1); }},
        {"stretched, far below", [&] { return DrawGraphStretched(0, 1 << 30, 50, (1 << 30) + 9, g, 1); }},
        {"stretched float, right", [&] { return DrawGraphStretchedFloat(400.5f, 0, 450, 30, g, 0); }},
        {"mirrored, above", [&] { return DrawGraphMirrored(10, -16, g, 1); }},
        {"mirrored float, far left", [&] { return DrawGraphMirroredFloat(-1e7f, 10, g, 1); }},
        {"part, below", [&] { return DrawGraphPart(10, 240, 0, 0, 8, 8, g, 1, 0); }},
        {"part mirrored, right", [&] { return DrawGraphPart(320, 10, 0, 0, 8, 8, g, 1, 1); }},
        {"part stretched, above", [&] { return DrawGraphPartStretched(0, -90, 60, -30, 2, 2, 8, 8, g, 1); }},
        {"rotated, left", [&] { return DrawGraphRotated(-60, 100, 1.0, 0.5, g, 1, 0); }},
        {"rotated float, far below", [&] { return DrawGraphRotatedFloat(100, 3e9f, 2.0, 1.0, g, 1, 1); }},
        {"rotated about a pivot, right",
         [&] { return DrawGraphRotatedAboutPivot(500, 100, 8, 8, 1.5, 0.3, g, 1, 0); }},
        {"triangle list, above and left", [&] { return DrawTriangleList2D(list, 1, g, 1); }},
    };
    const std::vector<uint32_t> blank = Screen();
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.draw(), 0);
    }
    EXPECT_EQ(Screen(), blank);
    EXPECT_EQ(DrawGraphStretched(10, 10, 42, 42, g, 1), 0);
    EXPECT_NE(Screen(), blank) << "the graph on the area drew nothing";
}

// A place that is not a number or is infinite, and a stretch of no width or height, place
// nothing: refused on every road, and nothing drawn.
TEST_P(OffAreaGraphsTest, PlacesThatAreNoPlaceAreRefused) {
    const int g = graph_;
    const Call calls[] = {
        {"stretched float across the whole line",
         [&] { return DrawGraphStretchedFloat(-kInf, 0, kInf, 30, g, 1); }},
        {"stretched float, both x at -inf",
         [&] { return DrawGraphStretchedFloat(-kInf, 0, -kInf, 30, g, 1); }},
        {"stretched float, y not a number", [&] { return DrawGraphStretchedFloat(0, kNaN, 30, 30, g, 1); }},
        {"mirrored float at -inf", [&] { return DrawGraphMirroredFloat(-kInf, 10, g, 1); }},
        {"mirrored float not a number", [&] { return DrawGraphMirroredFloat(kNaN, 10, g, 0); }},
        {"stretched, no width at the range's start",
         [&] { return DrawGraphStretched(INT_MIN, 0, INT_MIN, 30, g, 1); }},
        {"stretched, no height on the area", [&] { return DrawGraphStretched(10, 20, 60, 20, g, 1); }},
        {"mirrored at the range's end", [&] { return DrawGraphMirrored(INT_MAX, 10, g, 1); }},
        // So far off that the graph's width is lost in the float sum: its corners coincide.
        {"mirrored float at -1e30", [&] { return DrawGraphMirroredFloat(-1e30f, 10, g, 1); }},
    };
    const std::vector<uint32_t> blank = Screen();
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(call.draw(), -1);
    }
    EXPECT_EQ(Screen(), blank);
}

// Billboards whose corners are not numbers show nothing: 0 on every road.
TEST_P(OffAreaGraphsTest, BillboardsAtNoPlaceAnswerZero) {
    const int g = graph_;
    const std::vector<uint32_t> blank = Screen();
    EXPECT_EQ(DrawGraphBillboard(-kInf, 0, 0, g, 1), 0);
    EXPECT_EQ(DrawGraphBillboardScaled(0, kNaN, 0, 1, 1, g, 1), 0);
    EXPECT_EQ(DrawGraphBillboardRotated(kInf, 0, 5, 1, 0.5, g, 1, 0), 0);
    EXPECT_EQ(Screen(), blank);
}

// With the draw target placed far off its surface every draw has nothing to show: strings,
// shapes, graphs and the flood fill answer 0; a save of a rectangle that holds none of the target
// is refused, as an empty one is. Placed back, drawing shows again.
TEST_P(OffAreaGraphsTest, DrawsOnATargetPlacedFarOffAnswerAlike) {
    const std::string file = "offarea_graphs_placed.bmp";
    for (const Rect& far :
         {Rect{INT_MAX - 1, 0, INT_MAX, 1}, Rect{INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1},
          Rect{0, 1 << 24, 100, (1 << 24) + 100}}) {
        SCOPED_TRACE(std::to_string(far.left) + "," + std::to_string(far.top));
        ASSERT_EQ(SetDrawTargetRect(&far), 0);
        EXPECT_EQ(DrawStringWithDefaultFont(10, 10, "far", C(kInk), 0), 0);
        EXPECT_EQ(DrawIntegerWithDefaultFont(10, 40, 1234, 10, C(kInk), 0), 0);
        EXPECT_EQ(DrawColorBox(5, 5, 60, 60, C(kInk), 1), 0);
        EXPECT_EQ(DrawGraphAt(20, 20, graph_, 1), 0);
        EXPECT_EQ(DrawGraphStretched(20, 20, 90, 90, graph_, 1), 0);
        EXPECT_EQ(DrawGraphRotated(50, 50, 2.0, 0.5, graph_, 1, 0), 0);
        EXPECT_EQ(FloodFillScreen(5, 5, C(kInk), 0xFFFFFFFFu), 0);
        std::remove(file.c_str());
        EXPECT_EQ(SaveScreenRectAsBmpFile(0, 0, 50, 50, file.c_str()), -1);
        EXPECT_EQ(std::fopen(file.c_str(), "rb"), nullptr);
    }
    const Rect home{0, 0, kW, kH};
    ASSERT_EQ(SetDrawTargetRect(&home), 0);
    EXPECT_EQ(SaveScreenRectAsBmpFile(0, 0, 50, 50, file.c_str()), 0);
    std::remove(file.c_str());
    ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(kBack)), 0);
    const std::vector<uint32_t> before = Screen();
    EXPECT_EQ(DrawStringWithDefaultFont(10, 10, "near", C(kInk), 0), 0);
    EXPECT_NE(Screen(), before) << "the string placed back drew nothing";
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, OffAreaGraphsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace offarea_graphs_test
