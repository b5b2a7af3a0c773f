// Graphs drawn into a draw target with an alpha channel, on every road a program can take
// (software rendering and surfaces at 16 and 32 bits, the 3D device): every draw form and blend
// mode composes the target's colour and its alpha as the device's blend factors do, read back
// through the graph's own pixels; and such a layer drawn onto the back buffer shows what went in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"
#include "rgba_png.h"
#include "test_support.h"

namespace alpha_target_roads_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240, kN = 32, kLayer = 128;
constexpr int kParam = 128;
// The layer starts blue at alpha 64 before each draw; the graphs are red.
constexpr int kBaseAlpha = 64, kHalfAlpha = 128;

struct Argb {
    int a, r, g, b;
};

class AlphaTargetRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        // Red, its left half opaque and its right half at alpha 128; and red without alpha.
        const std::vector<uint8_t> png = qvtest::RgbaPng(kN, kN, [](int x, int) {
            return x < kN / 2 ? 0xFFFF0000u : uint32_t(kHalfAlpha) << 24 | 0xFF0000u;
        });
        rgba_ = CreateGraphFromMemoryFile(png.data(), int(png.size()), nullptr, 0, 1, 0);
        qvtest::WriteBmp24("alpha_target_red.bmp", kN, kN, [](int, int) { return 0xFF0000u; });
        plain_ = LoadGraphFile("alpha_target_red.bmp", 0);
        ASSERT_GE(rgba_, 0);
        ASSERT_GE(plain_, 0);
        ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
        layer_ = MakeDrawableGraph(kLayer, kLayer);
        ASSERT_GE(layer_, 0);
    }
    // The layer's pixels at the points, alpha and colour split out of whatever format it has.
    std::vector<Argb> Layer(std::initializer_list<std::pair<int, int>> points) const {
        if (GetCurrentDirect3DDevice()) FlushVertexBatch3D();
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        std::vector<Argb> out;
        EXPECT_EQ(LockGraphPixels(layer_, &pitch, &pixels, &f), 0);
        if (!pixels || !f) return out;
        EXPECT_NE(f->alphaMask, 0u) << "the layer has no alpha channel";
        for (auto [x, y] : points) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * f->bytesPerPixel,
                        size_t(f->bytesPerPixel));
            Argb p{};
            SplitColorValue(f, v, &p.r, &p.g, &p.b, &p.a);
            out.push_back(p);
        }
        UnlockGraphPixels(layer_);
        return out;
    }
    void ResetLayer() const {
        ASSERT_EQ(SetDrawTarget(layer_), 0);
        ASSERT_EQ(FillGraphWithColor(layer_, 0, 0, 255, kBaseAlpha), 0);
    }
    // A 16-bit road keeps 5 or 6 bits a channel and weighs in them, a step lost to each weight;
    // the device and the 2D roads round apart.
    int Tolerance() const { return GetParam().bits == 16 && !GetParam().device ? 18 : 4; }
    int rgba_ = -1, plain_ = -1, layer_ = -1;
};

// What the layer holds after red (alpha a, already what the draw weighs by) goes over blue at
// alpha 64 in a blend mode: the device's factors on colour and alpha alike.
Argb Composed(int mode, int a) {
    const double d = kBaseAlpha / 255.0;
    const double w = (mode >= 1 && mode <= 3 ? a * kParam / 255.0 : a) / 255.0;
    const double r = 1.0, b = 1.0;  // source red; target blue
    double outR = 0, outB = 1, outA = 0;
    switch (mode) {
        case 0:
        case 1:
            outR = r * w, outB = b * (1 - w), outA = mode == 0 && a == 255 ? 1 : w * w + d * (1 - w);
            break;
        case 2:
            outR = r * w, outB = b, outA = std::min(1.0, d + w * w);
            break;
        case 3:
            outR = 0, outB = b, outA = std::max(0.0, d - w * w);
            break;
        case 4:  // red times blue is black, taken part way there by the weight; the alpha alike
            outR = 0, outB = b * (1 - w), outA = d * (1 - w + w * w);
            break;
    }
    return Argb{int(outA * 255 + 0.5), int(outR * 255 + 0.5), 0, int(outB * 255 + 0.5)};
}

// One draw form: the call placing the graph, and two points of the layer it covers, the first
// where the RGBA graph's opaque half lands, the second where its translucent half does.
struct Form {
    const char* name;
    std::function<int(int graph, int transparent)> draw;
    int opaqueX, opaqueY, halfX, halfY;
};

std::vector<Form> Forms() {
    static const Vertex2D kQuad[6] = {
        {16, 16, 0, 0, 255, 255, 255, 255}, {48, 16, 1, 0, 255, 255, 255, 255},
        {48, 48, 1, 1, 255, 255, 255, 255}, {16, 16, 0, 0, 255, 255, 255, 255},
        {48, 48, 1, 1, 255, 255, 255, 255}, {16, 48, 0, 1, 255, 255, 255, 255},
    };
    static const Vertex2D kStrip[4] = {
        {16, 16, 0, 0, 255, 255, 255, 255},
        {48, 16, 1, 0, 255, 255, 255, 255},
        {16, 48, 0, 1, 255, 255, 255, 255},
        {48, 48, 1, 1, 255, 255, 255, 255},
    };
    return {
        {"at a point", [](int g, int t) { return DrawGraphAt(16, 16, g, t); }, 22, 30, 42, 30},
        {"at a float point", [](int g, int t) { return DrawGraphAtFloat(16.0f, 16.0f, g, t); }, 22, 30, 42,
         30},
        {"in part", [](int g, int t) { return DrawGraphPart(16, 16, 0, 0, kN, kN, g, t, 0); }, 22, 30, 42,
         30},
        {"in part, mirrored", [](int g, int t) { return DrawGraphPart(16, 16, 0, 0, kN, kN, g, t, 1); }, 42,
         30, 22, 30},
        {"mirrored", [](int g, int t) { return DrawGraphMirrored(16, 16, g, t); }, 42, 30, 22, 30},
        {"stretched twice", [](int g, int t) { return DrawGraphStretched(16, 16, 80, 80, g, t); }, 30, 50, 66,
         50},
        {"part stretched",
         [](int g, int t) { return DrawGraphPartStretched(16, 16, 80, 48, 0, 0, kN, kN, g, t); }, 30, 30, 66,
         30},
        {"turned by nothing", [](int g, int t) { return DrawGraphRotated(32, 32, 1.0, 0.0, g, t, 0); }, 22,
         30, 42, 30},
        {"turned half round",
         [](int g, int t) { return DrawGraphRotated(32, 32, 1.0, 3.14159265358979, g, t, 0); }, 42, 30, 22,
         30},
        {"turned and scaled", [](int g, int t) { return DrawGraphRotated(48, 48, 2.0, 0.0, g, t, 0); }, 30,
         50, 66, 50},
        {"turned about a pivot",
         [](int g, int t) { return DrawGraphRotatedAboutPivot(16, 16, 0, 0, 1.0, 0.0, g, t, 0); }, 22, 30, 42,
         30},
        {"turned in part",
         [](int g, int t) { return DrawGraphRotatedPart(32, 32, 0, 0, kN, kN, 1.0, 0.0, g, t, 0); }, 22, 30,
         42, 30},
        {"on four corners",
         [](int g, int t) { return DrawGraphFourCorners(16, 16, 48, 16, 48, 48, 16, 48, g, t); }, 22, 30, 42,
         30},
        {"triangle list", [](int g, int t) { return DrawTriangleList2D(kQuad, 2, g, t); }, 22, 30, 42, 30},
        {"vertex strip", [](int g, int t) { return DrawVertexList2D(kStrip, 4, 5, g, t); }, 22, 30, 42, 30},
        {"tiled fill",
         [](int g, int t) { return FillRectWithTiledGraph(16, 16, 48, 48, 0, 0, 1.0, 0.0, g, t); }, 22, 30,
         42, 30},
        {"chip map",
         [](int g, int t) {
             const int map[1] = {0};
             return DrawChipMap(16, 16, 1, 1, map, 1, 1, &g, t);
         },
         22, 30, 42, 30},
    };
}

void ExpectNear(const Argb& got, const Argb& want, int tolerance, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_NEAR(got.a, want.a, 3) << "alpha";
    EXPECT_NEAR(got.r, want.r, tolerance) << "red";
    EXPECT_NEAR(got.g, want.g, tolerance) << "green";
    EXPECT_NEAR(got.b, want.b, tolerance) << "blue";
}

// Every draw form, in every blend mode the device draws, of the RGBA graph with its alpha (and
// without, where it weighs on the 2D roads only) and of the plain one: the covered pixels hold
// the composed colour and alpha, and nothing outside the graph's place changes.
TEST_P(AlphaTargetRoadsTest, EveryFormComposesColourAndAlphaAsTheDeviceDoes) {
    const bool device = GetParam().device;
    struct Source {
        const char* name;
        int graph;
        int transparent;
        int opaqueAlpha, halfAlpha;  // what the draw weighs each half by
    };
    const Source sources[] = {
        {"RGBA, transparent", rgba_, 1, 255, kHalfAlpha},
        // Drawn without transparency the device takes the texels as they are; the 2D roads still
        // weigh by the alpha.
        {"RGBA, not transparent", rgba_, 0, 255, device ? 255 : kHalfAlpha},
        {"plain, transparent", plain_, 1, 255, 255},
        {"plain, not transparent", plain_, 0, 255, 255},
    };
    for (const Form& form : Forms())
        for (const Source& source : sources)
            for (int mode = 0; mode <= 4; mode++) {
                const std::string where =
                    std::string(form.name) + ", " + source.name + ", mode " + std::to_string(mode);
                SCOPED_TRACE(where);
                ResetLayer();
                ASSERT_EQ(SetBlendModeAndParam(mode, mode == 0 || mode == 4 ? 255 : kParam), 0);
                EXPECT_EQ(form.draw(source.graph, source.transparent), 0);
                ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
                const std::vector<Argb> layer =
                    Layer({{form.opaqueX, form.opaqueY}, {form.halfX, form.halfY}, {100, 110}});
                ASSERT_EQ(layer.size(), 3u);
                ExpectNear(layer[0], Composed(mode, source.opaqueAlpha), Tolerance(), "opaque half");
                ExpectNear(layer[1], Composed(mode, source.halfAlpha), Tolerance(), "translucent half");
                ExpectNear(layer[2], Argb{kBaseAlpha, 0, 0, 255}, 1, "beyond the graph");
                if (::testing::Test::HasFailure()) return;
            }
}

// The tint of the draw colour and a blend graph weigh as they do on an ordinary target; the
// alpha follows the weight the pixel was drawn with.
TEST_P(AlphaTargetRoadsTest, TintAndBlendGraphWeighTheLayerToo) {
    ResetLayer();
    ASSERT_EQ(SetDrawColorRGB(128, 255, 255), 0);
    EXPECT_EQ(DrawGraphAt(16, 16, plain_, 1), 0);
    ASSERT_EQ(SetDrawColorRGB(255, 255, 255), 0);
    ExpectNear(Layer({{22, 30}})[0], Argb{255, 128, 0, 0}, Tolerance(), "tinted");

    // A blend graph of one grey level: border 128 with the whole width gives its own weight.
    qvtest::WriteBmp24("alpha_target_blend.bmp", kN, kN, [](int, int) { return 0x808080u; });
    const int blend = LoadGraphFileAsBlendGraph("alpha_target_blend.bmp");
    ASSERT_GE(blend, 0);
    ResetLayer();
    EXPECT_EQ(DrawGraphWithBlendGraph(16, 16, plain_, 1, blend, 128, 255), 0);
    const Argb got = Layer({{22, 30}})[0];
    // The weight read back from the red: the alpha is what that weight composes over alpha 64.
    const double w = got.r / 255.0;
    EXPECT_GT(got.r, 60);
    EXPECT_LT(got.r, 200);
    EXPECT_NEAR(got.b, 255 - got.r, Tolerance());
    EXPECT_NEAR(got.a, int((w * w + kBaseAlpha / 255.0 * (1 - w)) * 255 + 0.5), 4);
}

// The game's layer: red drawn into a layer cleared to nothing, the layer drawn onto the back
// buffer. Every red pixel shows there, and the rest of the layer leaves the background alone.
TEST_P(AlphaTargetRoadsTest, ALayerDrawnOntoTheBackBufferShowsWhatWentIn) {
    for (int graph : {plain_, rgba_})
        for (int transparent : {0, 1}) {
            SCOPED_TRACE(std::string(graph == plain_ ? "plain" : "RGBA") + ", transparent " +
                         std::to_string(transparent));
            ASSERT_EQ(SetDrawTarget(layer_), 0);
            ASSERT_EQ(FillGraphWithColor(layer_, 0, 0, 0, 0), 0);
            // The opaque half only of the RGBA graph, so that each road draws the same red.
            EXPECT_EQ(DrawGraphPart(40, 40, 0, 0, kN / 2, kN, graph, transparent, 0), 0);
            ASSERT_EQ(SetDrawTarget(-2), 0);
            ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(40, 40, 40)), 0);
            EXPECT_EQ(DrawGraphAt(10, 10, layer_, 1), 0);
            const std::vector<uint32_t> screen = lifetest::ReadBackBufferRgb(kW, kH);
            int red = 0, background = 0, other = 0;
            for (uint32_t v : screen) {
                const int r = int(v >> 16), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
                if (r > 240 && g < 16 && b < 16)
                    red++;
                else if (std::abs(r - 40) < 8 && std::abs(g - 40) < 8 && std::abs(b - 40) < 8)
                    background++;
                else
                    other++;
            }
            EXPECT_EQ(red, kN / 2 * kN);
            EXPECT_EQ(other, 0);
            EXPECT_EQ(background, kW * kH - kN / 2 * kN);
        }
}

// A draw into a layer with alpha either composes or is refused with a log line, the layer left
// as it was: never an answer of 0 with nothing drawn. A graph of the other colour depth and a
// blend mode above 4 are what the 2D roads may refuse; the device draws both.
TEST_P(AlphaTargetRoadsTest, ADrawThereComposesOrIsRefusedWithALine) {
    ASSERT_EQ(SetNewGraphColorDepth(GetParam().software && GetParam().bits == 16 ? 32 : 16), 0);
    const int otherDepth = LoadGraphFile("alpha_target_red.bmp", 0);
    ASSERT_EQ(SetNewGraphColorDepth(0), 0);
    ASSERT_GE(otherDepth, 0);
    struct Case {
        const char* name;
        int graph, mode;
        bool refusedOn2D;  // always refused there
    };
    for (const Case& c :
         {Case{"another colour depth", otherDepth, 0, false}, Case{"blend mode 5", plain_, 5, true}}) {
        SCOPED_TRACE(c.name);
        ResetLayer();
        ASSERT_EQ(SetBlendModeAndParam(c.mode, 255), 0);
        const int result = DrawGraphAt(16, 16, c.graph, 1);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        const Argb got = Layer({{22, 30}})[0];
        if (GetParam().device || (result == 0 && !c.refusedOn2D)) {
            EXPECT_EQ(result, 0);
            if (c.mode == 0) ExpectNear(got, Argb{255, 255, 0, 0}, Tolerance(), "drawn");
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(LogHas("アルファチャンネル付きの描画対象には"));
        ExpectNear(got, Argb{kBaseAlpha, 0, 0, 255}, 1, "left as it was");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AlphaTargetRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace alpha_target_roads_test
