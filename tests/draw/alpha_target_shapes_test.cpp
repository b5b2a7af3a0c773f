// Colour shapes drawn into a draw target with an alpha channel, on every road a program can take
// (software rendering and surfaces at 16 and 32 bits, the 3D device): every shape and blend mode
// composes the target's colour and alpha as the device's blend factors do, read back through the
// graph's own pixels; fills and clears write the alpha the device leaves; and such a layer drawn
// onto the back buffer shows its shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "draw_test_fixture.h"
#include "test_support.h"

namespace alpha_target_shapes_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240, kLayer = 128;
constexpr int kParam = 128;
// The layer starts blue at alpha 64 before each draw; the shapes are red.
constexpr int kBaseAlpha = 64;

struct Argb {
    int a, r, g, b;
};

class AlphaTargetShapesTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
        layer_ = MakeDrawableGraph(kLayer, kLayer);
        ASSERT_GE(layer_, 0);
    }
    // The layer's pixel, alpha and colour split out of whatever format it has.
    Argb At(int x, int y) const {
        if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        Argb p{};
        EXPECT_EQ(LockGraphPixels(layer_, &pitch, &pixels, &f), 0);
        if (!pixels || !f) return p;
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                    size_t(f->bytesPerPixel));
        SplitColorValue(f, v, &p.r, &p.g, &p.b, &p.a);
        UnlockGraphPixels(layer_);
        return p;
    }
    void ResetLayer() const {
        ASSERT_EQ(SetDrawTarget(layer_), 0);
        ASSERT_EQ(FillGraphWithColor(layer_, 0, 0, 255, kBaseAlpha), 0);
    }
    // A 16-bit road keeps 5 or 6 bits a channel and weighs in them; the device and the 2D roads
    // round apart.
    int Tolerance() const { return GetParam().bits == 16 && !GetParam().device ? 18 : 4; }
    int layer_ = -1;
};

// A red shape drawn into the layer: the call, and a point of the layer it covers.
struct Shape {
    const char* name;
    std::function<int(uint32_t colour)> draw;
    int x, y;
};

std::vector<Shape> BlendedShapes() {
    static const Vertex2D kStrip[4] = {
        {16, 16, 0, 0, 0, 0, 255, 255},
        {48, 16, 0, 0, 0, 0, 255, 255},
        {16, 48, 0, 0, 0, 0, 255, 255},
        {48, 48, 0, 0, 0, 0, 255, 255},
    };
    return {
        {"pixel", [](uint32_t c) { return DrawColorPixel(30, 30, c); }, 30, 30},
        {"line", [](uint32_t c) { return DrawColorLine(10, 30, 60, 30, c, 1); }, 30, 30},
        {"thick line", [](uint32_t c) { return DrawColorLine(10, 30, 60, 30, c, 4); }, 30, 30},
        {"filled box", [](uint32_t c) { return DrawColorBox(20, 20, 40, 40, c, 1); }, 30, 30},
        {"filled box, corners swapped", [](uint32_t c) { return DrawFilledColorBox(40, 40, 20, 20, c); }, 21,
         21},
        {"box outline", [](uint32_t c) { return DrawColorBox(20, 20, 40, 40, c, 0); }, 20, 30},
        {"box frame", [](uint32_t c) { return DrawColorBoxFrame(20, 20, 40, 40, c); }, 39, 30},
        {"filled circle", [](uint32_t c) { return DrawColorCircle(30, 30, 10, c, 1); }, 30, 30},
        {"circle outline", [](uint32_t c) { return DrawColorCircle(30, 30, 10, c, 0); }, 30, 20},
        {"filled ellipse", [](uint32_t c) { return DrawColorEllipse(30, 30, 12, 8, c, 1); }, 30, 30},
        {"ellipse outline", [](uint32_t c) { return DrawColorEllipse(30, 30, 12, 8, c, 0); }, 30, 22},
        {"filled triangle", [](uint32_t c) { return DrawColorTriangle(10, 10, 60, 10, 10, 60, c, 1); }, 20,
         20},
        {"triangle outline", [](uint32_t c) { return DrawColorTriangle(10, 10, 60, 10, 10, 60, c, 0); }, 10,
         30},
        {"untextured vertex strip", [](uint32_t) { return DrawVertexList2D(kStrip, 4, 5, -5, 0); }, 30, 30},
    };
}

// What the layer holds after opaque red goes over blue at alpha 64 in a blend mode at parameter
// 128 (copy and multiply at 255): the device's factors on colour and alpha alike.
Argb Composed(int mode) {
    const double d = kBaseAlpha / 255.0, w = mode >= 1 && mode <= 3 ? kParam / 255.0 : 1.0;
    double r = 0, b = 1, a = d;
    switch (mode) {
        case 0:
            r = 1, b = 0, a = 1;
            break;
        case 1:
            r = w, b = 1 - w, a = w * w + d * (1 - w);
            break;
        case 2:
            r = w, a = std::min(1.0, d + w * w);
            break;
        case 3:
            a = std::max(0.0, d - w * w);
            break;
        case 4:  // red times blue is black; the alpha is weighed by the whole weight
            b = 0;
            break;
    }
    return Argb{int(a * 255 + 0.5), int(r * 255 + 0.5), 0, int(b * 255 + 0.5)};
}

void ExpectNear(const Argb& got, const Argb& want, int tolerance, const char* where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.a, want.a, 3) << "alpha";
    EXPECT_NEAR(got.r, want.r, tolerance) << "red";
    EXPECT_NEAR(got.g, want.g, tolerance) << "green";
    EXPECT_NEAR(got.b, want.b, tolerance) << "blue";
}

// Every colour shape in every blend mode 0-4: the covered pixel holds the composed colour and
// alpha, and the layer away from the shape is untouched.
TEST_P(AlphaTargetShapesTest, EveryShapeComposesColourAndAlphaAsTheDeviceDoes) {
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    for (const Shape& shape : BlendedShapes())
        for (int mode = 0; mode <= 4; mode++) {
            SCOPED_TRACE(std::string(shape.name) + ", mode " + std::to_string(mode));
            ResetLayer();
            ASSERT_EQ(SetBlendModeAndParam(mode, mode == 0 || mode == 4 ? 255 : kParam), 0);
            EXPECT_EQ(shape.draw(red), 0);
            ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
            ExpectNear(At(shape.x, shape.y), Composed(mode), Tolerance(), "covered");
            ExpectNear(At(100, 110), Argb{kBaseAlpha, 0, 0, 255}, 1, "away from the shape");
            if (::testing::Test::HasFailure()) return;
        }
}

// A vertex list's alpha weighs only where the blend parameter weighs (modes 1-3): with no
// blending and in multiply a translucent strip draws whole, its product or its colour at full
// alpha, on every road.
TEST_P(AlphaTargetShapesTest, VertexAlphaWeighsNothingInCopyAndMultiply) {
    static const Vertex2D kTranslucentStrip[4] = {
        {16, 16, 0, 0, 0, 0, 255, 96},
        {48, 16, 0, 0, 0, 0, 255, 96},
        {16, 48, 0, 0, 0, 0, 255, 96},
        {48, 48, 0, 0, 0, 0, 255, 96},
    };
    for (int mode : {0, 4})
        for (int param : {255, 40}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", parameter " + std::to_string(param));
            ResetLayer();
            ASSERT_EQ(SetBlendModeAndParam(mode, param), 0);
            EXPECT_EQ(DrawVertexList2D(kTranslucentStrip, 4, 5, -5, 0), 0);
            ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
            ExpectNear(At(30, 30), Composed(mode), Tolerance(), "covered");
        }
}

// The unblended fills: a flood fill leaves its region opaque in the fill colour in every blend
// mode (the seed's region, or up to a border); a clear leaves the layer in the background colour
// with nothing of it showing; a pixel array's entry parameter is its pixel's alpha.
TEST_P(AlphaTargetShapesTest, FillsClearsAndPixelArraysWriteTheirAlpha) {
    const uint32_t red = MakeScreenColorValue(255, 0, 0), green = MakeScreenColorValue(0, 255, 0);
    for (int mode = 0; mode <= 4; mode++) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ResetLayer();
        ASSERT_EQ(SetBlendModeAndParam(mode, mode == 0 || mode == 4 ? 255 : kParam), 0);
        EXPECT_EQ(FloodFillScreen(30, 30, red, 0xFFFFFFFFu), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        for (auto [x, y] :
             std::initializer_list<std::pair<int, int>>{{30, 30}, {0, 0}, {kLayer - 1, kLayer - 1}})
            ExpectNear(At(x, y), Argb{255, 255, 0, 0}, Tolerance(), "seed's region");
    }
    // Inside a green frame the fill stops at it; outside, the layer stays as it was.
    ResetLayer();
    ASSERT_EQ(DrawColorBox(20, 20, 60, 60, green, 0), 0);
    EXPECT_EQ(FloodFillScreen(40, 40, red, green), 0);
    ExpectNear(At(40, 40), Argb{255, 255, 0, 0}, Tolerance(), "inside the border");
    ExpectNear(At(20, 40), Argb{255, 0, 255, 0}, Tolerance(), "the border");
    ExpectNear(At(80, 80), Argb{kBaseAlpha, 0, 0, 255}, 1, "outside the border");

    ResetLayer();
    ASSERT_EQ(SetWindowBackgroundColor(255, 0, 0), 0);
    EXPECT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(SetWindowBackgroundColor(0, 0, 0), 0);
    for (auto [x, y] : std::initializer_list<std::pair<int, int>>{{0, 0}, {64, 64}, {kLayer - 1, kLayer - 1}})
        ExpectNear(At(x, y), Argb{0, 255, 0, 0}, Tolerance(), "cleared");

    ResetLayer();
    const PixelArrayEntry entries[2] = {{30, 30, red, 255}, {31, 30, red, 128}};
    EXPECT_EQ(DrawColorPixelArray(entries, 2), 0);
    ExpectNear(At(30, 30), Argb{255, 255, 0, 0}, Tolerance(), "entry parameter 255");
    ExpectNear(At(31, 30), Argb{128, 255, 0, 0}, Tolerance(), "entry parameter 128");
    ExpectNear(At(32, 30), Argb{kBaseAlpha, 0, 0, 255}, 1, "no entry");
}

// The game's layer: cleared, shapes drawn into it, the layer drawn onto the back buffer. The
// shapes show there in their colour, and the cleared rest of the layer lets the background through.
TEST_P(AlphaTargetShapesTest, ALayerOfShapesDrawnOntoTheBackBufferShowsThem) {
    ASSERT_EQ(SetDrawTarget(layer_), 0);
    EXPECT_EQ(ClearDrawTargetImage(), 0);
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    EXPECT_EQ(DrawColorBox(10, 10, 30, 30, red, 1), 0);      // 400 pixels
    EXPECT_EQ(DrawColorLine(40, 20, 90, 20, red, 1), 0);     // 50 more
    EXPECT_EQ(DrawColorBox(100, 100, 110, 104, red, 0), 0);  // a 10 x 4 frame: 24 more
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(40, 40, 40)), 0);
    EXPECT_EQ(DrawGraphAt(10, 10, layer_, 1), 0);
    const std::vector<uint32_t> screen = lifetest::ReadBackBufferRgb(kW, kH);
    int shown = 0, background = 0, other = 0;
    for (uint32_t v : screen) {
        const int r = int(v >> 16), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        if (r > 240 && g < 16 && b < 16)
            shown++;
        else if (std::abs(r - 40) < 8 && std::abs(g - 40) < 8 && std::abs(b - 40) < 8)
            background++;
        else
            other++;
    }
    EXPECT_EQ(shown, 400 + 50 + 24);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(background, kW * kH - shown);
}

// Blend modes above 4 the 2D roads cannot compose there: the shape is refused with a log line and
// the layer left as it was, never an answer of 0 with nothing drawn. The device draws them.
TEST_P(AlphaTargetShapesTest, ABlendModeAboveFourIsRefusedWithALineOnThe2DRoads) {
    const uint32_t red = MakeScreenColorValue(255, 0, 0);
    for (const Shape& shape : BlendedShapes()) {
        if (std::string(shape.name) == "untextured vertex strip" || std::string(shape.name) == "thick line")
            continue;  // drawn as triangles with their own blending
        SCOPED_TRACE(shape.name);
        ResetLayer();
        ASSERT_EQ(SetBlendModeAndParam(5, 255), 0);
        const int result = shape.draw(red);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        if (GetParam().device) {
            EXPECT_EQ(result, 0);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(LogHas("アルファチャンネル付きの描画対象には"));
        ExpectNear(At(shape.x, shape.y), Argb{kBaseAlpha, 0, 0, 255}, 1, "left as it was");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AlphaTargetShapesTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace alpha_target_shapes_test
