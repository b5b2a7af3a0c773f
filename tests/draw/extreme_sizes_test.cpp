// Sizes, counts, places and radii at the ends of the int range, through the public entries on
// a running library in software rendering, on surfaces and through the 3D device: what fits the target is
// drawn, what cannot be had is refused, and shapes far larger than the screen cost what they can touch.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw_test_fixture.h"

namespace extreme_sizes_test {

namespace {

using drawtest::kBackground;
constexpr int kW = 320, kH = 240;
constexpr uint32_t kColour = 0x3366CC;

class ExtremeSizesTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // Software rendering, the surfaces, or the 3D device a program gets by default.
    void Start() {
        const std::string road = GetParam();
        if (road != "Device") return StartSoftware(road == "Software");
        ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 60), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_NE(GetCurrentDirect3DDevice(), nullptr);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        FillTarget(-2, kBackground);
    }
    static void Clear() {
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, kBackground), 0);
    }
    static std::vector<uint32_t> Screen() { return Pixels(-2, 0, 0, kW, kH); }
    static std::vector<int> DrawArea() {
        Rect area{};
        GetDrawClipRect(&area);
        return {area.left, area.top, area.right, area.bottom};
    }
    static int Solid(int w, int h, int r, int g, int b) {
        const int graph = CreateEmptyGraph(w, h, 1);
        EXPECT_NE(graph, -1);
        EXPECT_EQ(FillGraphWithColor(graph, r, g, b, 255), 0);
        return graph;
    }
};

TEST_P(ExtremeSizesTest, SizesAndCountsPastTheIntRangeAreRefused) {
    Start();
    for (const auto& size : std::vector<std::pair<int, int>>{
             {INT_MAX, 2}, {2, INT_MAX}, {INT_MAX - 2, 1}, {INT_MAX / 2, 3}, {65536, 65536}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        EXPECT_EQ(CreateMaskPattern(size.first, size.second), -1);
    }
    // A pattern that can be had is still made afterwards.
    const int pattern = CreateMaskPattern(5, 3);
    ASSERT_NE(pattern, -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetMaskPatternSize(&w, &h, pattern), 0);
    EXPECT_EQ(w * 10 + h, 53);
    EXPECT_EQ(DeleteMaskPattern(pattern), 0);

    struct Mesh {
        const char* name;
        int sphere, stacks, segments;
    };
    for (const Mesh& m : {Mesh{"sphere", 1, INT_MAX, 0}, Mesh{"sphere 65536", 1, 65536, 0},
                          Mesh{"cone stacks", 0, INT_MAX, 1}, Mesh{"cone segments", 0, 1, INT_MAX},
                          Mesh{"cone both", 0, INT_MAX, INT_MAX}}) {
        SCOPED_TRACE(m.name);
        MeshVertex* vertices = reinterpret_cast<MeshVertex*>(1);
        uint16_t* indices = reinterpret_cast<uint16_t*>(1);
        int vertexCount = 7, indexCount = 7;
        const int result = m.sphere ? BuildSphereMesh(&vertices, &vertexCount, &indices, &indexCount, 0, 0, 0,
                                                      1, m.stacks, 0)
                                    : BuildConeMesh(&vertices, &vertexCount, &indices, &indexCount, 0, 0, 0,
                                                    1, 1, m.stacks, m.segments, 0);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(vertices, nullptr);
        EXPECT_EQ(indices, nullptr);
        EXPECT_EQ(vertexCount + indexCount, 0);
    }
}

// A derived rectangle reaching past its source is cut at the source's edge, however far it
// reaches; one starting outside is refused.
TEST_P(ExtremeSizesTest, DerivedRectanglesAreCutAtTheSourcesEdge) {
    Start();
    const int source = Solid(8, 8, 0x33, 0x66, 0xCC);
    struct Case {
        int x, y, w, h, expectW, expectH;
    };
    for (const Case& c :
         {Case{1, 1, INT_MAX, INT_MAX, 7, 7}, Case{0, 7, INT_MAX, 1, 8, 1}, Case{7, 0, 1, INT_MAX - 7, 1, 8},
          Case{8, 0, 1, 1, -1, -1}, Case{0, 0, INT_MIN, 1, -1, -1}, Case{INT_MAX, 0, 1, 1, -1, -1}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const int derived = DeriveGraphFromRect(c.x, c.y, c.w, c.h, source);
        if (c.expectW < 0) {
            EXPECT_EQ(derived, -1);
            continue;
        }
        ASSERT_NE(derived, -1);
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphWidthHeight(derived, &w, &h), 0);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.expectW, c.expectH));
        // Drawn, it shows exactly its pixels of the source and reads nothing past it.
        Clear();
        ASSERT_EQ(DrawGraphAt(100, 50, derived, 0), 0);
        const std::vector<uint32_t> screen = Screen();
        for (int y = 40; y < 70; y++)
            for (int x = 90; x < 120; x++) {
                const bool inside = x >= 100 && x < 100 + w && y >= 50 && y < 50 + h;
                ASSERT_EQ(screen[size_t(y) * kW + x], inside ? kColour : kBackground) << x << "," << y;
            }
        DeleteGraphHandle(derived, 0);
    }
}

// Places at the ends of the range: a graph there lies beyond the screen and draws nothing;
// a shape whose corners reach past the screen on every side covers it.
TEST_P(ExtremeSizesTest, PlacesAtTheEndsOfTheRangeDrawWhatFits) {
    Start();
    const int graph = Solid(8, 8, 0x33, 0x66, 0xCC);
    Clear();
    const std::vector<uint32_t> blank = Screen();
    int map[4] = {0, 0, 0, 0};
    const int chips[1] = {graph};
    const struct {
        const char* name;
        std::function<int()> draw;
    } nothing[] = {
        {"at INT_MAX", [&] { return DrawGraphAt(INT_MAX, INT_MAX, graph, 0); }},
        {"at INT_MIN", [&] { return DrawGraphAt(INT_MIN, 0, graph, 1); }},
        {"mirrored part", [&] { return DrawGraphPart(INT_MAX, 0, INT_MIN + 1, 0, 4, 4, graph, 0, 1); }},
        {"part stretched",
         [&] { return DrawGraphPartStretched(INT_MAX - 4, 0, INT_MAX, 4, 0, 0, 4, 4, graph, 0); }},
        {"chip map", [&] { return DrawChipMap(INT_MAX - 8, INT_MAX - 8, 2, 2, map, 2, 1, chips, 0); }},
        {"chip window",
         [&] { return DrawChipMapRegion(2, 2, map, 1, chips, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0); }},
        {"four corners",
         [&] {
             return DrawGraphFourCorners(INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                         INT_MAX, graph, 0);
         }},
        {"circle outside", [&] { return DrawColorCircle(INT_MIN, INT_MIN, INT_MAX, kColour, 1); }},
        {"ellipse outside", [&] { return DrawColorEllipse(INT_MAX, 120, INT_MAX / 2, INT_MAX, kColour, 1); }},
        {"string at INT_MAX", [&] { return DrawStringWithDefaultFont(INT_MAX, INT_MAX, "Ab", kColour, 0); }},
        {"vertical string at INT_MAX",
         [&] { return DrawVerticalStringWithDefaultFont(INT_MAX, INT_MAX, "Ab", kColour, 0); }},
    };
    for (const auto& c : nothing) {
        SCOPED_TRACE(c.name);
        const int result = c.draw();
        EXPECT_TRUE(result == 0 || result == -1) << result;
        EXPECT_EQ(Screen(), blank);
    }
    const std::vector<uint32_t> covered(size_t(kW) * kH, kColour);
    const struct {
        const char* name;
        std::function<int()> draw;
    } everything[] = {
        {"filled circle", [&] { return DrawColorCircle(160, 120, INT_MAX, kColour, 1); }},
        {"filled ellipse", [&] { return DrawColorEllipse(160, 120, INT_MAX, INT_MAX - 1, kColour, 1); }},
        {"part stretched",
         [&] { return DrawGraphPartStretched(-1000, -1000, 1000, 1000, 2, 2, 4, 4, graph, 0); }},
    };
    for (const auto& c : everything) {
        SCOPED_TRACE(c.name);
        Clear();
        EXPECT_EQ(c.draw(), 0);
        EXPECT_EQ(Screen(), covered);
    }
    // A triangle with corners at the ends of the range is taken without overflow.
    EXPECT_EQ(DrawColorTriangle(INT_MIN, INT_MIN, INT_MAX, INT_MIN / 2, 0, INT_MAX, kColour, 1), 0);
    EXPECT_EQ(DrawColorTriangle(INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, kColour, 0), 0);
}

// The rows of a huge circle or ellipse that show are those of the walk: a filled circle's top
// row spans the last column of its first row, floor(sqrt(r - 1/2)) either side; a tall narrow
// ellipse is its five columns down the screen.
TEST_P(ExtremeSizesTest, HugeShapesShowTheRowsOfTheirWalk) {
    Start();
    struct Case {
        int radius, halfWidth;
    };
    for (const Case& c : {Case{6, 2}, Case{1000, 31}, Case{1000000000, 31622}}) {
        SCOPED_TRACE(c.radius);
        Clear();
        ASSERT_EQ(DrawColorCircle(160, 100 + c.radius, c.radius, kColour, 1), 0);
        const std::vector<uint32_t> screen = Screen();
        for (int x = 0; x < kW; x++) {
            const bool inside = x >= 160 - c.halfWidth && x <= 160 + c.halfWidth;
            ASSERT_EQ(screen[size_t(100) * kW + x], inside ? kColour : kBackground) << x;
            ASSERT_EQ(screen[size_t(99) * kW + x], kBackground) << x;
        }
    }
    for (int fill : {0, 1}) {
        SCOPED_TRACE(fill);
        Clear();
        ASSERT_EQ(DrawColorEllipse(160, 120, 2, 60000, kColour, fill), 0);
        const std::vector<uint32_t> screen = Screen();
        for (int y = 0; y < kH; y++)
            for (int x = 150; x < 170; x++) {
                const bool inside = fill ? x >= 158 && x <= 162 : x == 158 || x == 162;
                ASSERT_EQ(screen[size_t(y) * kW + x], inside ? kColour : kBackground) << x << "," << y;
            }
    }
}

// An ellipse as wide as the int range and one pixel high costs what it can touch: its middle
// row crosses the screen (an outline leaves out the centre, which its walk ends on) and the rows
// beside it hold the centre's pixel only.
TEST_P(ExtremeSizesTest, TheFlattestEllipseCrossesTheScreenAtOnce) {
    Start();
    for (int fill : {0, 1}) {
        SCOPED_TRACE(fill);
        Clear();
        ASSERT_EQ(DrawColorEllipse(160, 120, INT_MAX, 1, kColour, fill), 0);
        const std::vector<uint32_t> screen = Screen();
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const bool inside = y == 120 ? fill || x != 160 : (y == 119 || y == 121) && x == 160;
                ASSERT_EQ(screen[size_t(y) * kW + x], inside ? kColour : kBackground) << x << "," << y;
            }
    }
}

// A pattern tiled over the whole int range keeps its phase from the corner at INT_MIN.
TEST_P(ExtremeSizesTest, APatternTiledFromTheEndOfTheRangeKeepsItsPhase) {
    Start();
    ASSERT_EQ(CreateMaskLayer(), 0);
    const int pattern = CreateMaskPattern(3, 2);
    ASSERT_NE(pattern, -1);
    const uint8_t bytes[6] = {0xFF, 0, 0, 0, 0xFF, 0};
    ASSERT_EQ(SetMaskPatternBytes(3, 2, bytes, pattern), 0);
    ASSERT_EQ(TileMaskPattern(INT_MIN, INT_MIN, INT_MAX, INT_MAX, pattern), 0);
    Clear();
    ASSERT_EQ(SetMaskEnable(1), 0);
    ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, kColour), 0);
    ASSERT_EQ(SetMaskEnable(0), 0);
    const std::vector<uint32_t> screen = Screen();
    // 2^31 is 2 after a multiple of 3 and a multiple of 2.
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const bool blocked = bytes[(y % 2) * 3 + (x + 2) % 3] != 0;
            ASSERT_EQ(screen[size_t(y) * kW + x], blocked ? kBackground : kColour) << x << "," << y;
        }
    EXPECT_EQ(DeleteMaskPattern(pattern), 0);
    EXPECT_EQ(DeleteMaskLayer(), 0);
}

// A grid of far more than 65,536 tiles is drawn: only those that can show are laid.
TEST_P(ExtremeSizesTest, TiledFillsDrawEveryTileThatShows) {
    Start();
    const int dot = Solid(1, 1, 0x33, 0x66, 0xCC);
    Clear();
    ASSERT_EQ(FillRectWithTiledGraph(10, 20, 300, 230, 0, 0, 1.0, 0.0, dot, 0), 0);
    const std::vector<uint32_t> screen = Screen();
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const bool inside = x >= 10 && x < 300 && y >= 20 && y < 230;
            ASSERT_EQ(screen[size_t(y) * kW + x], inside ? kColour : kBackground) << x << "," << y;
        }
    // A rectangle over the whole int range lays a grid whose extent is no int: refused.
    Clear();
    const std::vector<uint32_t> blank = Screen();
    EXPECT_EQ(FillRectWithTiledGraph(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 1.0, 0.3, dot, 0), -1);
    EXPECT_EQ(Screen(), blank);
    EXPECT_EQ(DrawArea(), (std::vector<int>{0, 0, kW, kH}));
}

TEST_P(ExtremeSizesTest, StretchedCopiesOfHugeRectanglesStayInTheirImages) {
    Start();
    const int graph = Solid(16, 16, 0x33, 0x66, 0xCC);
    const Rect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, screen{0, 0, kW, kH};
    const Rect doubled{0, INT_MIN / 2, 8, INT_MAX / 2}, doubledTo{0, INT_MIN, 16, INT_MAX - 1};
    for (const auto& copy : std::vector<std::pair<Rect, Rect>>{
             {huge, screen}, {screen, huge}, {huge, huge}, {doubled, doubledTo}}) {
        for (int from : {-2, graph})
            for (int to : {-2, graph}) {
                const int result = StretchCopyScreenRect(&copy.first, &copy.second, from, to);
                EXPECT_TRUE(result == 0 || result == -1) << result;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, ExtremeSizesTest, ::testing::Values("Software", "Surfaces", "Device"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace

}  // namespace extreme_sizes_test
