// Pictures that must come out alike on every road, 16 and 32 bits, read back through the public
// entries: bilinear sampling that keeps to a graph's own texels, multiply mode leaving out
// transparent pixels and fading translucent ones by their alpha, a keyed draw-target graph, and a
// fan of 2D vertices drawn as its triangles are.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "screen/screen.h"

namespace road_agreement_test {

namespace {

using enum lifetest::Road;
using Mode = lifetest::RoadMode;
constexpr const auto& kModes = lifetest::kSixRoadModes;

constexpr int kW = 320, kH = 240;

class RoadAgreementTest : public lifetest::QuickModeScreenTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        const Mode& m = GetParam();
        if (m.road == kDevice) setenv("QV_ALLOW_SOFTWARE_GL", "1", 0);
        StartOnRoad(kW, kH, m.bits, m.road == kSoftware, m.road == kDevice);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }

    // A graph of w x h from 0xAARRGGBB pixels (an alpha graph when alpha is set).
    static int Make(int w, int h, const std::function<uint32_t(int, int)>& pixel, bool alpha = false) {
        return lifetest::GraphFromPixels(w, h, alpha, pixel);
    }
    static uint32_t Screen(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    static void FillScreen(uint32_t rgb) { ASSERT_EQ(DrawColorBox(0, 0, kW, kH, Screen(rgb), 1), 0); }
    // The back buffer as 0xRRGGBB.
    static std::vector<uint32_t> Read() { return lifetest::ReadBackBufferRgb(kW, kH); }
    // Pixels of the rectangle whose colour (0xRRGGBB) is not want; the first in *first.
    static int Unlike(const std::vector<uint32_t>& frame, int x1, int y1, int x2, int y2, uint32_t want,
                      std::string* first) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) {
                const uint32_t got = frame[size_t(y) * kW + size_t(x)];
                if (got == want) continue;
                if (!n++) {
                    char text[64];
                    snprintf(text, sizeof text, "(%d, %d) %06x", x, y, got);
                    *first = text;
                }
            }
        return n;
    }
    // The colour rgb as the screen keeps it, read back as 0xRRGGBB.
    static uint32_t Read1(uint32_t rgb) {
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        if (LockGraphPixels(-2, &pitch, &pixels, &format) != 0) return 0;
        int r = 0, g = 0, b = 0, a = 0;
        SplitColorValue(format, Screen(rgb), &r, &g, &b, &a);
        UnlockGraphPixels(-2);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    static int Channel(uint32_t rgb, int shift) { return int(rgb >> shift & 0xFF); }
    // Channel values within what a 16-bit pixel keeps (a 32-bit one within rounding).
    int Tolerance() const { return GetParam().bits == 16 ? 8 : 2; }
};

// ---------------------------------------------------------------- bilinear sampling at the edges

uint32_t Red(int, int) {
    return 0xFF0000;
}

// A graph of one colour stretched with bilinear sampling keeps that colour to its last pixel in
// every form of drawing: nothing of the texture around it (padding, other cells) is read.
TEST_P(RoadAgreementTest, BilinearSamplingKeepsToTheGraphsOwnTexels) {
    const int odd = Make(100, 37, Red), tiny = Make(3, 3, Red);
    // A 2 x 2 sheet of 4 x 4 cells: red, green, blue, yellow.
    static const uint32_t kCells[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    GraphImage sheet{};
    ASSERT_EQ(CreateGraphImageXRGB8(8, 8, &sheet), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t v = 0xFF000000u | kCells[y / 4 * 2 + x / 4];
            std::memcpy(static_cast<uint8_t*>(sheet.pixels) + ptrdiff_t(y) * sheet.pitch + x * 4, &v, 4);
        }
    int cells[4] = {};
    ASSERT_EQ(CreateDivGraphFromGraphImageDefault(&sheet, 4, 2, 2, 4, 4, cells), 0);
    FreeGraphImage(&sheet);

    struct Case {
        const char* name;
        std::function<void()> draw;
        int x1, y1, x2, y2;  // the pixels drawn
        uint32_t colour;
    };
    const std::vector<Case> cases = {
        {"100 x 37 stretched to 300 x 200", [&] { EXPECT_EQ(DrawGraphStretched(0, 0, 300, 200, odd, 0), 0); },
         0, 0, 300, 200, 0xFF0000},
        {"3 x 3 stretched to 60 x 60", [&] { EXPECT_EQ(DrawGraphStretched(20, 20, 80, 80, tiny, 0), 0); }, 20,
         20, 80, 80, 0xFF0000},
        {"part at the corner stretched",
         [&] { EXPECT_EQ(DrawGraphPartStretched(10, 10, 210, 150, 60, 17, 40, 20, odd, 0), 0); }, 10, 10, 210,
         150, 0xFF0000},
        {"2D list, uv 0 to 1",
         [&] {
             const Vertex2D q[4] = {{10, 10, 0, 0, 255, 255, 255, 255},
                                    {250, 10, 1, 0, 255, 255, 255, 255},
                                    {10, 200, 0, 1, 255, 255, 255, 255},
                                    {250, 200, 1, 1, 255, 255, 255, 255}};
             EXPECT_EQ(DrawVertexList2D(q, 4, 5, odd, 0), 0);
         },
         12, 12, 248, 198, 0xFF0000},
    };
    // Each cell of the sheet stretched 8 times keeps its own colour up to its neighbours.
    std::vector<Case> all = cases;
    for (int i = 0; i < 4; ++i)
        all.push_back(Case{"sheet cell",
                           [&, i] { EXPECT_EQ(DrawGraphStretched(40, 40, 72, 72, cells[i], 0), 0); }, 40, 40,
                           72, 72, kCells[i]});
    ASSERT_EQ(SetDrawSamplingMode(1), 0);
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        c.draw();
        // The middle's colour (as a road tints it) reaches every edge.
        const std::vector<uint32_t> frame = Read();
        const uint32_t middle = frame[size_t((c.y1 + c.y2) / 2) * kW + size_t((c.x1 + c.x2) / 2)];
        for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(middle, shift), Channel(c.colour, shift), 12);
        std::string first;
        EXPECT_EQ(Unlike(frame, c.x1, c.y1, c.x2, c.y2, middle, &first), 0) << "first " << first;
    }
}

// ---------------------------------------------------------------- multiply mode

// Multiply mode leaves out what the transparent flag says is transparent (key pixels, alpha 0),
// and a translucent pixel fades between the destination and the product by its alpha.
TEST_P(RoadAgreementTest, MultiplyLeavesOutTransparentPixelsAndFadesByAlpha) {
    const uint32_t kKey = 0xFF00FF;
    // Grey 128 and the key colour in a checkerboard of 2 x 2 squares.
    const int keyed = Make(16, 16, [&](int x, int y) { return (x / 2 + y / 2) % 2 ? kKey : 0x808080; });
    ASSERT_EQ(SetGraphTransColor(keyed, 255, 0, 255), 0);
    // Columns of alpha 0, 40, 128, 255 (4 wide each) of grey 40, over four rows.
    const int alphas[4] = {0, 40, 128, 255};
    const int faded = Make(
        16, 4, [&](int x, int) { return uint32_t(alphas[x / 4]) << 24 | 0x282828; }, true);

    // Keyed: the key keeps the destination, grey 128 halves it; at P 160 as at 255 (P is no factor).
    for (int param : {160, 255}) {
        SCOPED_TRACE("keyed at P " + std::to_string(param));
        FillScreen(0xC86432);
        ASSERT_EQ(SetBlendModeAndParam(4, param), 0);
        ASSERT_EQ(DrawGraphAt(40, 40, keyed, 1), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
        const std::vector<uint32_t> frame = Read();
        const uint32_t background = Read1(0xC86432);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t got = frame[size_t(40 + y) * kW + size_t(40 + x)];
                if ((x / 2 + y / 2) % 2) {
                    ASSERT_EQ(got, background) << x << ", " << y;
                } else {
                    ASSERT_NEAR(Channel(got, 16), 100, Tolerance()) << x << ", " << y;
                    ASSERT_NEAR(Channel(got, 8), 50, Tolerance()) << x << ", " << y;
                    ASSERT_NEAR(Channel(got, 0), 25, Tolerance()) << x << ", " << y;
                }
            }
    }

    // Alpha: blue 255 under grey 40 becomes 255 - (255 - 255 * 40 / 255) * A / 255; alpha 0
    // leaves it.
    FillScreen(0x0000FF);
    ASSERT_EQ(SetBlendModeAndParam(4, 200), 0);
    ASSERT_EQ(DrawGraphAt(40, 40, faded, 1), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 0), 0);
    const std::vector<uint32_t> frame = Read();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("alpha " + std::to_string(alphas[i]));
        const uint32_t got = frame[size_t(41) * kW + size_t(41 + 4 * i)];
        const int want = 255 - (255 - 255 * 40 / 255) * alphas[i] / 255;
        EXPECT_EQ(Channel(got, 16), 0);
        EXPECT_EQ(Channel(got, 8), 0);
        EXPECT_NEAR(Channel(got, 0), want, Tolerance());
    }
}

// ---------------------------------------------------------------- keyed draw-target graphs

// A draw-target graph cleared to the key colour and drawn into shows all but the key when it is
// drawn with the transparent flag.
TEST_P(RoadAgreementTest, AKeyedDrawTargetGraphShowsAllButTheKey) {
    int kr = 0, kg = 0, kb = 0;
    ASSERT_EQ(GetDefaultTransColor(&kr, &kg, &kb), 0);
    const uint32_t key = uint32_t(kr) << 16 | uint32_t(kg) << 8 | uint32_t(kb);
    const int target = MakeDrawableGraph(32, 32);
    ASSERT_GT(target, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(DrawColorBox(0, 0, 32, 32, Screen(key), 1), 0);
    ASSERT_EQ(DrawColorBox(8, 8, 24, 24, Screen(0xFF0000), 1), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    FillScreen(0x0000FF);
    for (int transparent : {1, 0}) {
        SCOPED_TRACE("transparent flag " + std::to_string(transparent));
        ASSERT_EQ(DrawGraphAt(40, 40, target, transparent), 0);
        const std::vector<uint32_t> frame = Read();
        std::string first;
        EXPECT_EQ(Unlike(frame, 48, 48, 64, 64, Read1(0xFF0000), &first), 0) << "centre, first " << first;
        EXPECT_EQ(Unlike(frame, 40, 40, 72, 48, Read1(transparent ? 0x0000FF : key), &first), 0)
            << "rim, first " << first;
    }
}

// ---------------------------------------------------------------- 2D vertex fans

// A fan of five 2D vertices with colours of their own covers the pixels, in the colours, of its
// triangles (V0, V1, V2), (V3, V0, V2), (V4, V0, V3) drawn as a list.
TEST_P(RoadAgreementTest, AFanOfTwoDVerticesDrawsAsItsTriangles) {
    auto v = [](float x, float y, uint8_t r, uint8_t g, uint8_t b) {
        return Vertex2D{x, y, 0, 0, b, g, r, 255};
    };
    const Vertex2D fan[5] = {v(120, 100, 250, 250, 250), v(200, 30, 250, 20, 20), v(230, 140, 20, 250, 20),
                             v(130, 220, 20, 20, 250), v(30, 130, 200, 200, 20)};
    const Vertex2D list[9] = {fan[0], fan[1], fan[2], fan[3], fan[0], fan[2], fan[4], fan[0], fan[3]};
    ASSERT_EQ(DrawVertexList2D(fan, 5, 6, -5, 0), 0);
    const std::vector<uint32_t> asFan = Read();
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawVertexList2D(list, 9, 4, -5, 0), 0);
    const std::vector<uint32_t> asList = Read();
    int differ = 0, drawn = 0;
    for (size_t i = 0; i < asFan.size(); ++i) differ += asFan[i] != asList[i], drawn += asList[i] != 0;
    EXPECT_GT(drawn, 10000);
    EXPECT_EQ(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadAgreementTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace road_agreement_test
