// Graphs as a program meets them on each road, 16 and 32 bits, read back through the public
// entries: a transparent colour set after loading, a graph's own pixels in a shared body, quads
// written by hand with a graph's texture, and blend graphs ramping over their border.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "test_support.h"

namespace graph_roads_test {

namespace {

using enum lifetest::Road;
using Mode = lifetest::RoadMode;
constexpr const auto& kModes = lifetest::kSixRoadModes;

constexpr int kW = 160, kH = 120;

class GraphRoadsTest : public lifetest::QuickModeScreenTest, public ::testing::WithParamInterface<Mode> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        StartOnRoad(kW, kH, GetParam());
        if (HasFatalFailure()) return;
        ASSERT_EQ(ClearDrawTargetImage(), 0);
    }
    static int Make(int w, int h, uint32_t (*pixel)(int, int)) {
        return lifetest::GraphOfPixels(w, h, pixel);
    }
    static bool Shows(int x, int y, uint32_t rgb) { return lifetest::ScreenShows(x, y, rgb); }
};

// Red on the left half, blue on the right.
uint32_t RedBlue(int x, int) {
    return x < 8 ? 0xFF0000 : 0x0000FF;
}

// A transparent colour set after the graph was made keys the pixels drawn from then on, and a
// second one replaces it.
TEST_P(GraphRoadsTest, ATransparentColourSetLaterKeysTheGraph) {
    const int graph = Make(16, 8, RedBlue);
    struct Case {
        int r, g, b;
        bool redShown, blueShown;
    };
    const Case cases[] = {
        {255, 0, 0, false, true},
        {0, 0, 255, true, false},
        {0, 255, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(SetGraphTransColor(graph, c.r, c.g, c.b), 0);
        ASSERT_EQ(DrawGraphAt(20, 20, graph, 1), 0);
        ASSERT_EQ(DrawGraphAt(60, 20, graph, 0), 0);  // drawn without transparency: all of it
        EXPECT_EQ(Shows(22, 22, 0xFF0000), c.redShown);
        EXPECT_EQ(Shows(32, 22, 0x0000FF), c.blueShown);
        EXPECT_TRUE(Shows(62, 22, 0xFF0000));
        EXPECT_TRUE(Shows(72, 22, 0x0000FF));
    }
    EXPECT_EQ(SetGraphTransColor(graph + 4096, 255, 0, 0), -1);
}

// A derived graph locked for its pixels hands its own place in the body it shares: its first
// pixel is the source's pixel where it was cut.
TEST_P(GraphRoadsTest, ALockedDerivedGraphHandsItsOwnPixels) {
    const int graph = Make(16, 8, RedBlue);
    const int right = DeriveGraphFromRect(8, 2, 8, 6, graph);
    ASSERT_GT(right, 0);
    for (int target : {graph, right}) {
        SCOPED_TRACE(target == graph ? "source" : "derived");
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        ASSERT_EQ(LockGraphPixels(target, &pitch, &pixels, &f), 0);
        ASSERT_NE(f, nullptr);
        uint32_t v = 0;
        std::memcpy(&v, pixels, f->bytesPerPixel);
        ASSERT_EQ(UnlockGraphPixels(target), 0);
        const uint32_t blue = v & f->blueMask, red = v & f->redMask;
        EXPECT_EQ(red != 0, target == graph);
        EXPECT_EQ(blue != 0, target == right);
    }
}

// A full graph table refuses one more graph with -1 and a log line; the program goes on with
// the graphs it has, and a graph deleted makes room again.
TEST_P(GraphRoadsTest, AFullGraphTableRefusesAndTheProgramGoesOn) {
    const int red = Make(4, 4, [](int, int) { return 0xFF0000u; });
    int last = 0, made = 0;
    for (int i = 0; i < 70000; ++i) {
        const int g = CreateEmptyGraph(1, 1, 0);
        if (g == -1) break;
        ASSERT_GT(g, 0);
        last = g;
        ++made;
    }
    ASSERT_GT(made, 30000);
    EXPECT_EQ(CreateEmptyGraph(1, 1, 0), -1);
    EXPECT_EQ(MakeDrawableGraph(8, 8), -1);
    EXPECT_NE(qvtest::ReadLog().find("許容量を越えました"), std::string::npos);
    ASSERT_EQ(DrawGraphAt(30, 30, red, 0), 0);
    EXPECT_TRUE(Shows(31, 31, 0xFF0000));
    ASSERT_EQ(DeleteGraphHandle(last, 0), 0);
    const int again = CreateEmptyGraph(1, 1, 0);
    EXPECT_GT(again, 0);
    EXPECT_EQ(DeleteAllGraphHandles(0), 0);
}

// A blend graph ramps the graph in over its border and range: a white graph over black shows
// each column as bright as the ramp makes the blend graph's value there (twice the column).
TEST_P(GraphRoadsTest, ABlendGraphRampsOverItsBorder) {
    const int white = Make(128, 4, [](int, int) { return 0xFFFFFFu; });
    ASSERT_EQ(SetCreateBlendGraphFlag(1), 0);
    const int blend = Make(128, 4, [](int x, int) { return uint32_t(x * 2) * 0x010101u; });
    ASSERT_EQ(SetCreateBlendGraphFlag(0), 0);
    struct Case {
        int border, range;
    };
    for (const Case c : {Case{128, 255}, Case{64, 255}, Case{200, 128}, Case{128, 64}}) {
        SCOPED_TRACE(std::to_string(c.border) + " over " + std::to_string(c.range));
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawGraphWithBlendGraph(0, 10, white, 0, blend, c.border, c.range), 0);
        std::string row;
        int worst = 0, levels = 0, previous = -1;
        for (int x = 0; x < 128; ++x) {
            const int i = 2 * x, b = c.range + 1;
            const int want = std::clamp(256 * i / b + 256 - c.border * (65536 / b + 256) / 256, 0, 255);
            // The red channel, widened from the screen's field.
            const uint32_t v = uint32_t(GetScreenPixel(x, 11));
            const int red = GetParam().bits == 16 ? int(v >> 11 & 0x1F) * 255 / 31 : int(v >> 16 & 0xFF);
            worst = std::max(worst, std::abs(red - want));
            levels += red != previous;
            previous = red;
            if (x % 16 == 0) row += std::to_string(red) + "/" + std::to_string(want) + " ";
        }
        EXPECT_LE(worst, GetParam().bits == 16 ? 12 : 6) << row;
        EXPECT_GE(levels, 8) << row;
    }
}

// Quads written by hand into the device's batch draw with the texture a graph hands over; on the
// 2D roads there is no batch to write into.
TEST_P(GraphRoadsTest, AQuadWrittenByHandDrawsWithTheGraphsTexture) {
    const int graph = Make(16, 8, RedBlue);
    SetTextureFromGraph3D(graph);
    SetTextureFromGraph3D(graph + 4096);  // no graph: nothing changes
    const bool drawn = lifetest::DrawQuadWrittenByHand();
    if (GetParam().road != kDevice) {
        EXPECT_FALSE(drawn);
        EXPECT_EQ(FlushVertexBatch3D(), -1);
        return;
    }
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(Shows(42, 44, 0xFF0000));
    EXPECT_TRUE(Shows(70, 50, 0x0000FF));
    EXPECT_FALSE(Shows(38, 44, 0xFF0000));
}

// A draw-target graph with an alpha channel, cleared, is clear: drawn with transparency over the
// screen it shows nothing.
TEST_P(GraphRoadsTest, AClearedAlphaTargetGraphShowsNothing) {
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(1), 0);
    const int canvas = MakeDrawableGraph(64, 48);
    ASSERT_EQ(SetCreateDrawValidGraphAlphaFlag(0), 0);
    ASSERT_GT(canvas, 0);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(ClearDrawTargetImage(), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, canvas, 1), 0);
    int shown = 0;
    const uint32_t background = uint32_t(GetScreenPixel(100, 100));
    for (int y = 10; y < 58; ++y)
        for (int x = 10; x < 74; ++x) shown += uint32_t(GetScreenPixel(x, y)) != background;
    EXPECT_EQ(shown, 0);
}

// A graph's shape written near in the device's Z buffer hides a box drawn behind it, and only
// there. (Only the device keeps a Z buffer for 2D drawing: the 2D roads draw the box whole.)
TEST_P(GraphRoadsTest, AShapeInTheZBufferHidesABoxBehindIt) {
    const int shape = Make(20, 20, [](int, int) { return 0x808080u; });
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(WriteGraphShapeToZBuffer(30, 30, shape, 0), 0);
    ASSERT_EQ(SetDraw2DZ(0.5f), 0);
    ASSERT_EQ(DrawColorBox(20, 20, 80, 60, MakeScreenColorValue(255, 0, 0), 1), 0);
    const bool device = GetParam().road == kDevice;
    EXPECT_EQ(Shows(35, 35, 0xFF0000), !device);  // behind the shape
    EXPECT_EQ(Shows(49, 49, 0xFF0000), !device);
    EXPECT_TRUE(Shows(25, 25, 0xFF0000));  // beside it
    EXPECT_TRUE(Shows(55, 55, 0xFF0000));
    EXPECT_TRUE(Shows(75, 35, 0xFF0000));
}

// A grab of the screen into a graph keys the transparent colour's pixels as a picture's are:
// drawn with transparency over green, the grabbed graph shows its red pixels and green where the
// screen held the key colour. Graphs held in memory images and graphs of the road's own kind,
// with an alpha channel and without, with the default transparent colour and another.
TEST_P(GraphRoadsTest, AGrabbedGraphKeysTheTransparentColoursPixels) {
    struct Case {
        const char* name;
        bool inMemory, alphaChannel;
        int keyR, keyG, keyB;  // -1: the default transparent colour
    };
    const Case cases[] = {
        {"held in memory, default key", true, false, -1, 0, 0},
        {"held in memory, magenta key", true, false, 255, 0, 255},
        {"held in memory, with alpha", true, true, -1, 0, 0},
        {"the road's own kind, default key", false, false, -1, 0, 0},
        {"the road's own kind, magenta key", false, false, 255, 0, 255},
        {"the road's own kind, with alpha", false, true, 255, 0, 255},
    };
    constexpr int kGrabW = 64, kGrabH = 32, kAt = 80;
    int defaultR = 0, defaultG = 0, defaultB = 0;
    ASSERT_EQ(GetDefaultTransColor(&defaultR, &defaultG, &defaultB), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int r = c.keyR < 0 ? defaultR : c.keyR, g = c.keyR < 0 ? defaultG : c.keyG,
                  b = c.keyR < 0 ? defaultB : c.keyB;
        ASSERT_EQ(SetDefaultTransColor(r, g, b), 0);
        ASSERT_EQ(SetCreateSoftImageGraphFlag(c.inMemory ? 1 : 0), 0);
        ASSERT_EQ(SetCreateGraphAlphaFlag(c.alphaChannel ? 1 : 0), 0);
        const int graph = CreateEmptyGraph(kGrabW, kGrabH, c.inMemory ? 1 : 0);
        ASSERT_EQ(SetCreateGraphAlphaFlag(0), 0);
        ASSERT_EQ(SetCreateSoftImageGraphFlag(0), 0);
        ASSERT_GT(graph, 0);
        // Red boxes on the key colour: every other 8 x 8 block.
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        const uint32_t key = MakeScreenColorValue(r, g, b), red = MakeScreenColorValue(255, 0, 0);
        ASSERT_EQ(DrawColorBox(0, 0, kGrabW, kGrabH, key, 1), 0);
        auto keyed = [](int x, int y) { return (x / 8 + y / 8) % 2 == 0; };
        for (int y = 0; y < kGrabH; y += 8)
            for (int x = 0; x < kGrabW; x += 8)
                if (!keyed(x, y)) {
                    ASSERT_EQ(DrawColorBox(x, y, x + 8, y + 8, red, 1), 0);
                }
        ASSERT_EQ(GrabScreenRectToGraph(0, 0, kGrabW, kGrabH, graph, 0), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawColorBox(kAt - 8, kAt - 8, kAt + kGrabW + 8, kAt + kGrabH + 8,
                               MakeScreenColorValue(0, 255, 0), 1),
                  0);
        ASSERT_EQ(DrawGraphAt(kAt, kAt, graph, 1), 0);
        int keyShown = 0, redMissing = 0;
        for (int y = 0; y < kGrabH; ++y)
            for (int x = 0; x < kGrabW; ++x) {
                if (keyed(x, y))
                    keyShown += !Shows(kAt + x, kAt + y, 0x00FF00);
                else
                    redMissing += !Shows(kAt + x, kAt + y, 0xFF0000);
            }
        EXPECT_EQ(keyShown, 0) << "of " << kGrabW * kGrabH / 2 << " key-coloured pixels";
        EXPECT_EQ(redMissing, 0);
        DeleteGraphHandle(graph, 0);
    }
    ASSERT_EQ(SetDefaultTransColor(defaultR, defaultG, defaultB), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, GraphRoadsTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace graph_roads_test
