// A drawable graph drawn from while a blend graph is selected (a transition over a pattern made at
// run time), on every road and in every form, keeps every later clear and draw into it: read back
// itself, and drawn on the back buffer; and a frame drawn that way again shows the same picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace blend_graph_sources_test {
namespace {

using drawtest::Argb;
using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 160, kH = 120, kTile = 16;
// Where the tile is drawn on the back buffer to be looked at.
constexpr int kShowX = 120, kShowY = 90;
constexpr uint32_t kFirst = 0x3060A0, kBox = 0xC86430, kStamp = 0x18C840;

// One form of drawing the tile while the blend graph is selected.
struct Form {
    const char* name;
    std::function<int(int graph)> draw;
};
const Form kForms[] = {
    {"tiled at scale 1", [](int g) { return FillRectWithTiledGraph(4, 4, 110, 80, 3, 5, 1.0, 0.0, g, 0); }},
    {"tiled at scale 1.364, angle -0.848",
     [](int g) { return FillRectWithTiledGraph(4, 4, 110, 80, 0, 0, 1.364, -0.848, g, 0); }},
    {"tiled at scale 2, angle 0.7",
     [](int g) { return FillRectWithTiledGraph(4, 4, 110, 80, -2, 1, 2.0, 0.7, g, 0); }},
    {"at a point", [](int g) { return DrawGraphAt(20, 20, g, 0); }},
    {"stretched", [](int g) { return DrawGraphStretched(10, 10, 70, 50, g, 0); }},
    {"turned", [](int g) { return DrawGraphRotated(60, 40, 1.5, 0.5, g, 0, 0); }},
    {"on four corners", [](int g) { return DrawGraphFourCorners(10, 10, 60, 15, 55, 60, 12, 50, g, 0); }},
};
// A hard edge, and a soft one (drawn through the device's edge stages).
struct Edge {
    int border, range;
};
const Edge kEdges[] = {{128, 0}, {100, 64}};

bool Near(const Argb& p, uint32_t rgb, int tolerance) {
    return std::abs(p.r - int(rgb >> 16)) <= tolerance && std::abs(p.g - int(rgb >> 8 & 0xFF)) <= tolerance &&
           std::abs(p.b - int(rgb & 0xFF)) <= tolerance;
}
uint32_t Screen(uint32_t rgb) {
    return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
}

class BlendGraphSourcesTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        if (HasFatalFailure()) return;
        // The transition's pattern, made at run time.
        SetCreateBlendGraphFlag(1);
        blend_ = lifetest::GraphFromPixels(32, 32, false,
                                           [](int x, int y) { return uint32_t(x * 7 + y) * 0x010101u; });
        SetCreateBlendGraphFlag(0);
        stamp_ = lifetest::GraphFromPixels(4, 4, false, [](int, int) { return kStamp; });
        ASSERT_GT(blend_, 0);
        ASSERT_GT(stamp_, 0);
    }
    static int Tolerance() { return GetParam().bits == 16 ? 10 : 3; }
    // A drawable tile of one colour.
    static int Tile(bool alpha) {
        SetCreateDrawValidGraphAlphaFlag(alpha ? 1 : 0);
        const int tile = MakeDrawableGraph(kTile, kTile);
        SetCreateDrawValidGraphAlphaFlag(0);
        EXPECT_GT(tile, 0);
        EXPECT_EQ(SetDrawTarget(tile), 0);
        EXPECT_EQ(DrawFilledColorBox(0, 0, kTile, kTile, Screen(kFirst)), 0);
        EXPECT_EQ(SetDrawTarget(-2), 0);
        return tile;
    }
    // What a frame draws into the tile: a clear, a box and a graph.
    void DrawInto(int tile) const {
        EXPECT_EQ(SetDrawTarget(tile), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawFilledColorBox(2, 3, 11, 12, Screen(kBox)), 0);
        EXPECT_EQ(DrawGraphAt(9, 10, stamp_, 0), 0);
        EXPECT_EQ(SetDrawTarget(-2), 0);
    }
    // The colour DrawInto leaves at (x, y); the cleared pixels are the clear's.
    static bool Wanted(int x, int y, uint32_t* rgb) {
        if (x >= 9 && x < 13 && y >= 10 && y < 14) return *rgb = kStamp, true;
        if (x >= 2 && x < 11 && y >= 3 && y < 12) return *rgb = kBox, true;
        return false;
    }
    // Pixels of the tile, read back itself, that are not what DrawInto drew; `cleared` is a
    // cleared pixel's colour.
    static int WrongInTile(int tile, uint32_t cleared) {
        const std::vector<Argb> p = drawtest::ReadArgb(tile, kTile, kTile);
        if (p.empty()) return kTile * kTile;
        int wrong = 0;
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                uint32_t rgb = cleared;
                Wanted(x, y, &rgb);
                wrong += !Near(p[size_t(y) * kTile + size_t(x)], rgb, Tolerance());
            }
        return wrong;
    }
    // Pixels of the box and the graph drawn into the tile that do not show where the tile is
    // drawn on the back buffer.
    static int WrongShown(int tile) {
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawGraphAt(kShowX, kShowY, tile, 0), 0);
        const std::vector<Argb> p = drawtest::ReadArgb(-2, kW, kH);
        if (p.empty()) return kTile * kTile;
        int wrong = 0;
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                uint32_t rgb = 0;
                if (Wanted(x, y, &rgb))
                    wrong += !Near(p[size_t(kShowY + y) * kW + size_t(kShowX + x)], rgb, Tolerance());
            }
        return wrong;
    }
    // The colour a clear leaves on a drawable tile of the kind.
    static uint32_t ClearedColour(bool alpha) {
        const int tile = Tile(alpha);
        EXPECT_EQ(SetDrawTarget(tile), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(SetDrawTarget(-2), 0);
        const std::vector<Argb> p = drawtest::ReadArgb(tile, 1, 1);
        EXPECT_EQ(DeleteGraphHandle(tile, 0), 0);
        return p.empty() ? 0 : uint32_t(p[0].r) << 16 | uint32_t(p[0].g) << 8 | uint32_t(p[0].b);
    }
    int blend_ = -1, stamp_ = -1;
};

// Each form draws the tile with the blend graph selected; afterwards a clear, a box and a graph
// drawn into the tile all show in it and where it is drawn, with and without an alpha channel.
TEST_P(BlendGraphSourcesTest, AGraphDrawnFromKeepsEveryLaterDrawIntoIt) {
    std::vector<std::string> wrong;
    for (bool alpha : {false, true}) {
        const uint32_t cleared = ClearedColour(alpha);
        for (const Form& form : kForms)
            for (const Edge& edge : kEdges) {
                const int tile = Tile(alpha);
                ASSERT_EQ(ClearDrawTargetImage(), 0);
                ASSERT_EQ(SelectBlendGraph(blend_, edge.border, edge.range), 0);
                const int answer = form.draw(tile);
                ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
                DrawInto(tile);
                const int inTile = WrongInTile(tile, cleared), shown = WrongShown(tile);
                ASSERT_EQ(DeleteGraphHandle(tile, 0), 0);
                if (answer == 0 && inTile == 0 && shown == 0) continue;
                wrong.push_back(std::string(alpha ? "with alpha, " : "") + form.name + ", border " +
                                std::to_string(edge.border) + " range " + std::to_string(edge.range) +
                                ": answer " + std::to_string(answer) + ", " + std::to_string(inTile) +
                                " pixels lost in the tile, " + std::to_string(shown) + " where it is drawn");
            }
    }
    std::string list;
    for (const std::string& line : wrong) list += "\n  " + line;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cases wrong:" << list;
}

// A game's frame: the tile drawn into, tiled under a transition and shown, and its pixels read
// (a game that saves or tests them); the same calls frame after frame show the same picture, on
// the screen and in the tile.
TEST_P(BlendGraphSourcesTest, TheSameFrameDrawnAgainShowsTheSamePicture) {
    const int tile = Tile(false);
    std::vector<std::vector<Argb>> screens, tiles;
    for (int frame = 0; frame < 3; ++frame) {
        DrawInto(tile);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(SelectBlendGraph(blend_, 100, 64), 0);
        ASSERT_EQ(FillRectWithTiledGraph(4, 4, 110, 80, 0, 0, 1.364, -0.848, tile, 0), 0);
        ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        ASSERT_EQ(DrawGraphAt(kShowX, kShowY, tile, 0), 0);
        screens.push_back(drawtest::ReadArgb(-2, kW, kH));
        tiles.push_back(drawtest::ReadArgb(tile, kTile, kTile));
        ASSERT_EQ(FlipOutputScreen(), 0);
    }
    auto apart = [](const std::vector<Argb>& a, const std::vector<Argb>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b;
        return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    };
    for (size_t f = 1; f < screens.size(); ++f) {
        EXPECT_EQ(apart(screens[f], screens[0]), 0)
            << "the screen of frame " << f + 1 << " against the first";
        EXPECT_EQ(apart(tiles[f], tiles[0]), 0) << "the tile of frame " << f + 1 << " against the first";
    }
    ASSERT_EQ(DeleteGraphHandle(tile, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, BlendGraphSourcesTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace blend_graph_sources_test
