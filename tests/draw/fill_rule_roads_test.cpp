// Shapes made of triangles that share an edge (graphs on four corners, solid triangles side by
// side, vertex lists, strips and fans, the radial gauge) drawn translucent over black on every
// road, on the back buffer and in a layer: each pixel inside is drawn once, so the picture has one
// level and no brighter seam where two triangles meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "draw_test_fixture.h"

namespace fill_rule_roads_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;
// The layer, and the block of the back buffer read back: every shape lies inside it.
constexpr int kLayerW = 160, kLayerH = 100;

// What a draw left in the block: pixels still black, pixels at the level one draw gives, pixels
// at the level two draws give (the seam), and pixels at neither.
struct Census {
    int black = 0, once = 0, twice = 0, other = 0;
    std::string Text() const {
        return std::to_string(once) + " once, " + std::to_string(twice) + " twice, " + std::to_string(other) +
               " other";
    }
};

// A shape's area by the shoelace formula.
double Area(const std::vector<std::pair<double, double>>& p) {
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const auto& a = p[i];
        const auto& b = p[(i + 1) % p.size()];
        sum += a.first * b.second - b.first * a.second;
    }
    return std::fabs(sum) / 2;
}

class FillRuleRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        // Flat grey 128, and grey 96 at alpha 128.
        grey_ = lifetest::GraphFromPixels(64, 64, false, [](int, int) { return 0x808080u; });
        translucent_ = lifetest::GraphFromPixels(64, 64, true, [](int, int) { return 0x80606060u; });
        layer_ = MakeDrawableGraph(kLayerW, kLayerH);
        ASSERT_GT(grey_, 0);
        ASSERT_GT(translucent_, 0);
        ASSERT_GT(layer_, 0);
    }
    // The grey level of each pixel of the target's block, read through the public lock.
    static std::vector<int> Levels(int target) {
        std::vector<int> out;
        for (const drawtest::Argb& p : drawtest::ReadArgb(target, kLayerW, kLayerH)) out.push_back(p.g);
        return out;
    }
    // Clears the target to black, draws, and counts the levels against one draw's and two draws'.
    Census Draw(int target, int once, int twice, const std::function<int()>& draw) const {
        EXPECT_EQ(SetDrawTarget(target), 0);
        SetWindowBackgroundColor(0, 0, 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(draw(), 0);
        SetBlendModeAndParam(0, 255);
        const int tolerance = GetParam().bits == 16 ? 10 : 4;
        Census c;
        for (int level : Levels(target)) {
            if (level <= tolerance)
                c.black++;
            else if (std::abs(level - once) <= tolerance)
                c.once++;
            else if (std::abs(level - twice) <= tolerance)
                c.twice++;
            else
                c.other++;
        }
        return c;
    }
    // On the back buffer and in the layer: every pixel drawn is drawn once, and the shape's area
    // is covered (to within its edge's pixels).
    void ExpectEachPixelOnce(double area, int once, int twice, const std::function<int()>& draw) const {
        for (int target : {-2, layer_}) {
            SCOPED_TRACE(target == -2 ? "on the back buffer" : "in a layer");
            const Census c = Draw(target, once, twice, draw);
            EXPECT_EQ(c.twice, 0) << c.Text();
            EXPECT_EQ(c.other, 0) << c.Text();
            EXPECT_NEAR(c.once, area, area * 0.08 + 4) << c.Text();
        }
    }
    int grey_ = -1, translucent_ = -1, layer_ = -1;
};

// Corners clockwise from the graph's top-left, as the entry takes them.
struct Corners {
    const char* name;
    int x[4], y[4];
};
const Corners kCorners[] = {
    {"a general quadrilateral", {50, 130, 140, 48}, {8, 18, 76, 60}},
    {"a parallelogram", {20, 100, 90, 10}, {10, 30, 80, 60}},
    {"a diamond", {80, 130, 85, 35}, {5, 50, 95, 50}},
    {"a mirrored quadrilateral", {140, 30, 40, 150}, {10, 20, 90, 70}},
    {"a thin sliver", {10, 150, 152, 12}, {40, 44, 47, 43}},
};

// A blend with the level one draw of the graph gives over black, and two.
struct Blend {
    const char* name;
    int mode, param;
    bool partialAlpha;
    int once, twice;
};
const Blend kBlends[] = {
    {"translucent", 1, 128, false, 64, 96},
    {"added", 2, 128, false, 64, 128},
    {"a picture at alpha 128", 0, 255, true, 48, 72},
};

TEST_P(FillRuleRoadsTest, FourCornerDrawsPutEachPixelOnce) {
    for (const Corners& q : kCorners)
        for (const Blend& b : kBlends)
            for (bool floats : {false, true}) {
                SCOPED_TRACE(std::string(q.name) + ", " + b.name + (floats ? ", in floats" : ""));
                const int graph = b.partialAlpha ? translucent_ : grey_;
                ExpectEachPixelOnce(
                    Area({{q.x[0], q.y[0]}, {q.x[1], q.y[1]}, {q.x[2], q.y[2]}, {q.x[3], q.y[3]}}), b.once,
                    b.twice, [&] {
                        SetBlendModeAndParam(b.mode, b.param);
                        if (floats)
                            return DrawGraphFourCornersFloat(float(q.x[0]), float(q.y[0]), float(q.x[1]),
                                                             float(q.y[1]), float(q.x[2]), float(q.y[2]),
                                                             float(q.x[3]), float(q.y[3]), graph, 1);
                        return DrawGraphFourCorners(q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3],
                                                    q.y[3], graph, 1);
                    });
            }
}

TEST_P(FillRuleRoadsTest, SolidTrianglesSideBySidePutEachPixelOnce) {
    // Two triangles on each diagonal of a quadrilateral, and a fan of four round a point.
    const int xs[4] = {20, 130, 150, 10}, ys[4] = {10, 20, 90, 70};
    const uint32_t grey = MakeScreenColorValue(128, 128, 128);
    const double area = Area({{20, 10}, {130, 20}, {150, 90}, {10, 70}});
    for (int mode : {1, 2}) {
        SCOPED_TRACE("blend mode " + std::to_string(mode));
        ExpectEachPixelOnce(area, 64, mode == 1 ? 96 : 128, [&] {
            SetBlendModeAndParam(mode, 128);
            return DrawColorTriangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], grey, 1) |
                   DrawColorTriangle(xs[0], ys[0], xs[2], ys[2], xs[3], ys[3], grey, 1);
        });
        ExpectEachPixelOnce(area, 64, mode == 1 ? 96 : 128, [&] {
            SetBlendModeAndParam(mode, 128);
            return DrawColorTriangle(xs[0], ys[0], xs[1], ys[1], xs[3], ys[3], grey, 1) |
                   DrawColorTriangle(xs[1], ys[1], xs[2], ys[2], xs[3], ys[3], grey, 1);
        });
        ExpectEachPixelOnce(area, 64, mode == 1 ? 96 : 128, [&] {
            SetBlendModeAndParam(mode, 128);
            int result = 0;
            for (int i = 0; i < 4; ++i)
                result |= DrawColorTriangle(77, 51, xs[i], ys[i], xs[(i + 1) % 4], ys[(i + 1) % 4], grey, 1);
            return result;
        });
    }
}

// Vertices of grey 128 at alpha 128, whole and in between pixels.
Vertex2D Grey(float x, float y) {
    return Vertex2D{x, y, 0, 0, 128, 128, 128, 128};
}

TEST_P(FillRuleRoadsTest, VertexListsStripsAndFansPutEachPixelOnce) {
    struct List {
        const char* name;
        int type;
        std::vector<Vertex2D> v;
        double area;
    };
    const List lists[] = {
        {"a list of two triangles on a diagonal",
         4,
         {Grey(20, 10), Grey(130, 20), Grey(10, 70), Grey(130, 20), Grey(150, 90), Grey(10, 70)},
         Area({{20, 10}, {130, 20}, {150, 90}, {10, 70}})},
        {"a strip",
         5,
         {Grey(10, 10), Grey(15.5f, 80), Grey(60, 12.25f), Grey(64, 85), Grey(110, 8), Grey(150.5f, 90)},
         Area({{10, 10}, {60, 12.25}, {110, 8}, {150.5, 90}, {64, 85}, {15.5, 80}})},
        {"a fan",
         6,
         {Grey(80, 50), Grey(80, 5), Grey(140, 20), Grey(150, 70), Grey(80.5f, 95), Grey(12, 80),
          Grey(20, 12), Grey(80, 5)},
         Area({{80, 5}, {140, 20}, {150, 70}, {80.5, 95}, {12, 80}, {20, 12}})},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.name);
        ExpectEachPixelOnce(l.area, 64, 96, [&] {
            SetBlendModeAndParam(1, 255);
            return DrawVertexList2D(l.v.data(), int(l.v.size()), l.type, -5, 0);
        });
    }
}

// Whether pixel (px, py) belongs to the triangle with corners a, b, c: its centre inside, or on a
// left or top edge. Corners in half pixels, worked exactly.
bool FillRuleTakes(const int (*corner)[2], int px, int py) {
    int a[2] = {corner[0][0], corner[0][1]}, b[2] = {corner[1][0], corner[1][1]},
        c[2] = {corner[2][0], corner[2][1]};
    auto cross = [](const int* p, const int* q, const int* r) {
        return int64_t(q[0] - p[0]) * (r[1] - p[1]) - int64_t(q[1] - p[1]) * (r[0] - p[0]);
    };
    if (cross(a, b, c) < 0) std::swap(b, c);  // clockwise on the screen, the inside on each edge's right
    const int centre[2] = {2 * px + 1, 2 * py + 1};
    const int* edges[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto& e : edges) {
        const int64_t side = cross(e[0], e[1], centre);
        const int dx = e[1][0] - e[0][0], dy = e[1][1] - e[0][1];
        const bool topOrLeft = (dy == 0 && dx > 0) || dy < 0;
        if (side < 0 || (side == 0 && !topOrLeft)) return false;
    }
    return true;
}

// Triangles whose corners lie on pixel centres and whose edges run through rows of them (upright,
// flat, at 1:1 and 1:2): each road draws the pixels the fill rule gives, no more and no fewer.
TEST_P(FillRuleRoadsTest, VertexListTrianglesTakeThePixelsOfTheFillRule) {
    // Corners in half pixels: 21 is 10.5.
    const int triangles[][3][2] = {
        {{21, 21}, {141, 21}, {21, 141}},     // flat top, upright left, slanting right
        {{301, 11}, {301, 131}, {181, 131}},  // upright right, flat bottom, slanting left
        {{81, 181}, {161, 141}, {241, 181}},  // flat bottom, slopes of a half
        {{181, 141}, {221, 61}, {261, 181}},  // pointed top, slopes of two
    };
    const uint32_t white = 0xFFFFFF;
    for (const auto& t : triangles) {
        SCOPED_TRACE("corners (" + std::to_string(t[0][0] / 2.0) + ", " + std::to_string(t[0][1] / 2.0) +
                     ")...");
        ASSERT_EQ(SetDrawTarget(-2), 0);
        SetWindowBackgroundColor(0, 0, 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        Vertex2D v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = Vertex2D{float(t[k][0]) / 2,  float(t[k][1]) / 2,   0,  0, uint8_t(white),
                            uint8_t(white >> 8), uint8_t(white >> 16), 255};
        ASSERT_EQ(DrawVertexList2D(v, 3, 4, -5, 0), 0);
        const std::vector<int> levels = Levels(-2);
        ASSERT_EQ(levels.size(), size_t(kLayerW) * kLayerH);
        int extra = 0, missing = 0;
        for (int y = 0; y < kLayerH; ++y)
            for (int x = 0; x < kLayerW; ++x) {
                const bool drawn = levels[size_t(y) * kLayerW + size_t(x)] > 128;
                const bool expected = FillRuleTakes(t, x, y);
                extra += drawn && !expected;
                missing += expected && !drawn;
            }
        EXPECT_EQ(extra, 0);
        EXPECT_EQ(missing, 0);
    }
}

TEST_P(FillRuleRoadsTest, RadialGaugesPutEachPixelOnce) {
    for (double percent : {100.0, 62.5}) {
        SCOPED_TRACE("at " + std::to_string(percent) + " percent");
        const Census c = Draw(-2, 64, 128, [&] {
            SetBlendModeAndParam(2, 128);
            return DrawRadialGauge(80, 50, percent, grey_);
        });
        EXPECT_EQ(c.twice, 0) << c.Text();
        EXPECT_EQ(c.other, 0) << c.Text();
        // The fan's triangles reach past the graph's square (to a diamond, and its last one past
        // that); the 2D roads leave the pixels past the picture out, the device draws them.
        EXPECT_GE(c.once, 3584 * percent / 100 * 0.95) << c.Text();
        EXPECT_LE(c.once, 4608 * 1.05) << c.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, FillRuleRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace fill_rule_roads_test
