// Colour primitives, vertex lists, thick lines, billboards and graphs as a program meets them on
// every road (software rendering and surfaces, 16 and 32 bits): cleared, drawn, read back through
// the public lock. Untextured lists keep their colours whatever the draw area and blend state,
// masked drawing lets each shape, graph and textured list through where the mask is open only
// (on the 3D device too), and lists, fans and gauges leave no seams between their triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace primitive_roads_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr uint32_t kBack = 0x202020;

using drawtest::Road;
using drawtest::RoadName;

class PrimitiveRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
        Clear(kBack);
    }
    // The whole back buffer in one colour, its depth at the farthest.
    static void Clear(uint32_t rgb) {
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, C(rgb)), 0);
    }
    // A screen colour value of 0xRRGGBB.
    static uint32_t C(uint32_t rgb) {
        return MakeScreenColorValue(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
    }
    // Every pixel of the back buffer as 0xRRGGBB, row by row.
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * kW + x]; }
    // Equal to within what the road's pixel format and the vertex-colour steps keep.
    static bool Near(uint32_t a, uint32_t b) {
        const int slack = GetParam().bits == 16 ? 9 : 2;
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > slack) return false;
        return true;
    }
    static Vertex2D V2(float x, float y, uint32_t rgb, uint8_t a = 255) {
        return Vertex2D{x, y, 0, 0, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), a};
    }
    static Vertex3D V3(float x, float y, float z, uint32_t rgb) {
        return Vertex3D{x, y, z, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255, 0, 0};
    }
    // World, view, projection and viewport at identity: world points are target pixels.
    static void IdentityCamera() {
        Matrix4 id{};
        BuildIdentityMatrix(&id);
        LoadWorldMatrix(&id), LoadViewMatrix(&id), LoadProjectionMatrix(&id), LoadViewportMatrix(&id);
    }
    static Vertex2D T2(float x, float y, float u, float v) {
        return Vertex2D{x, y, u, v, 255, 255, 255, 255};
    }
    static Vertex3D T3(float x, float y, float u, float v) {
        return Vertex3D{x, y, 0.5f, 255, 255, 255, 255, u, v};
    }
    // A w x h graph whose texels differ from their neighbours, none of them the key colour.
    static int PictureGraph(int w, int h) {
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageXRGB8_NoLock(w, h, &image), 0);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const uint32_t v =
                    0xFF404040u | uint32_t(i * 5) << 16 | uint32_t(j * 8) << 8 | uint32_t((i + j) * 3);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        const int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        EXPECT_GE(graph, 0);
        return graph;
    }
    // A w x h graph of one opaque colour.
    static int SolidGraph(int w, int h, uint32_t rgb) {
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageXRGB8_NoLock(w, h, &image), 0);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const uint32_t v = 0xFF000000u | rgb;
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        const int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return graph;
    }
};

// ---------------------------------------------------------------- untextured colours

TEST_P(PrimitiveRoadsTest, UntexturedListsAndThickLinesKeepTheirColourInAnyDrawAreaAndBlend) {
    constexpr uint32_t red = 0xE03010, green = 0x20C040;
    const Vertex2D tri[3] = {V2(120, 110, red), V2(220, 110, red), V2(120, 210, red)};
    struct Case {
        const char* name;
        Rect area;
        int mode, param;
        uint32_t over;  // what the target holds before the draw
        uint32_t red, green;
    };
    const Case cases[] = {
        {"whole target", {0, 0, kW, kH}, 0, 255, kBack, red, green},
        {"area without the origin", {100, 100, 300, 230}, 0, 255, kBack, red, green},
        // Half alpha over black weighs the colour once: half of it, not a quarter.
        {"half alpha over black", {100, 100, 300, 230}, 1, 128, 0x000000, 0x701808, 0x106020},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        Clear(k.over);
        ASSERT_EQ(SetDrawClipRect(k.area.left, k.area.top, k.area.right, k.area.bottom), 0);
        ASSERT_EQ(SetBlendModeAndParam(k.mode, k.param), 0);
        ASSERT_EQ(DrawVertexList2D(tri, 3, 4, -5, 0), 0);
        ASSERT_EQ(DrawColorLine(130, 222, 290, 222, C(green), 6), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        const std::vector<uint32_t> s = Screen();
        EXPECT_TRUE(Near(At(s, 140, 130), k.red)) << std::hex << At(s, 140, 130);
        EXPECT_TRUE(Near(At(s, 200, 221), k.green)) << std::hex << At(s, 200, 221);
        // The area still clips: the thick line stops at its right edge.
        if (k.area.right < kW) {
            EXPECT_TRUE(Near(At(s, k.area.right + 2, 222), k.over));
        }
    }
}

// ---------------------------------------------------------------- masked drawing

class MaskedRoadsTest : public PrimitiveRoadsTest {};

TEST_P(MaskedRoadsTest, MaskedShapesChangeTheTargetOnlyWhereTheMaskIsOpen) {
    constexpr uint32_t c = 0x30A0F0;
    IdentityCamera();
    const int graph = SolidGraph(40, 40, 0xF0C020);
    const PixelArrayEntry pixels[2] = {{150, 50, C(c), 255}, {170, 50, C(c), 255}};
    const LineArrayEntry lines[1] = {{140, 60, 180, 60, C(c), 255}};
    const Vertex2D tri[3] = {V2(130, 70, c), V2(190, 70, c), V2(130, 110, c)};
    const Vertex3D tri3[3] = {V3(130, 120, 0.5f, c), V3(190, 120, 0.5f, c), V3(130, 160, 0.5f, c)};
    // Textured quads across the mask's edge, of a picture of distinct texels whose texture is
    // larger than the picture: a shift of the texture coordinates shows, and so would padding
    // drawn unmasked (black, the mask colour, which a masked draw never lets through).
    const int picture = PictureGraph(37, 23);
    const Vertex2D quad[4] = {T2(125, 60, 0, 0), T2(195, 60, 1, 0), T2(125, 105, 0, 1), T2(195, 105, 1, 1)};
    const Vertex3D quad3[6] = {T3(125, 130, 0, 0), T3(195, 130, 1, 0), T3(125, 175, 0, 1),
                               T3(195, 175, 1, 1), T3(125, 175, 0, 1), T3(195, 130, 1, 0)};
    const uint16_t quadIndices[6] = {0, 1, 2, 3, 2, 1};
    struct Shape {
        const char* name;
        std::function<int()> draw;
        int y;  // a row the shape covers on both sides of x = 160
    };
    const std::vector<Shape> shapes = {
        {"filled box", [&] { return DrawColorBox(140, 10, 180, 20, C(c), 1); }, 15},
        {"box frame", [&] { return DrawColorBox(140, 22, 180, 30, C(c), 0); }, 22},
        {"line", [&] { return DrawColorLine(140, 34, 180, 34, C(c), 1); }, 34},
        {"thick line", [&] { return DrawColorLine(140, 40, 180, 40, C(c), 4); }, 40},
        {"pixel array", [&] { return DrawColorPixelArray(pixels, 2); }, 50},
        {"line array", [&] { return DrawColorLineArray(lines, 1); }, 60},
        {"2D list", [&] { return DrawVertexList2D(tri, 3, 4, -5, 0); }, 75},
        {"3D list", [&] { return DrawVertexList3D(tri3, 3, 4, -5, 0); }, 125},
        {"textured 2D strip", [&] { return DrawVertexList2D(quad, 4, 5, picture, 0); }, 80},
        {"textured 3D list", [&] { return DrawVertexList3D(quad3, 6, 4, picture, 0); }, 150},
        {"textured indexed 3D list",
         [&] { return DrawIndexedVertexList3D(quad3, 4, quadIndices, 6, 4, picture, 0); }, 150},
        {"filled circle", [&] { return DrawColorCircle(160, 180, 12, C(c), 1); }, 180},
        {"filled ellipse", [&] { return DrawColorEllipse(160, 200, 20, 4, C(c), 1); }, 200},
        // Tall: its walk reaches four rows past its radius at each end.
        {"tall ellipse", [&] { return DrawColorEllipse(160, 120, 12, 100, C(c), 1); }, 120},
        {"filled triangle", [&] { return DrawColorTriangle(140, 210, 185, 210, 140, 230, C(c), 1); }, 212},
        {"billboard", [&] { return DrawGraphBillboard(160, 90, 0.5f, graph, 0); }, 90},
        {"graph", [&] { return DrawGraphAt(140, 100, graph, 0); }, 110},
        {"stretched graph", [&] { return DrawGraphStretched(130, 100, 200, 130, graph, 0); }, 120},
        {"turned graph", [&] { return DrawGraphRotated(160, 120, 1.0, 0.3, graph, 0, 0); }, 120},
    };
    // The mask layer blocks every column left of 160.
    std::vector<uint8_t> blocked(size_t(160) * kH, 255);
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        Clear(kBack);
        const std::vector<uint32_t> blank = Screen();
        ASSERT_EQ(s.draw(), 0);
        const std::vector<uint32_t> open = Screen();
        EXPECT_NE(At(open, 150, s.y), At(blank, 150, s.y)) << "the shape does not cover the blocked side";
        EXPECT_NE(At(open, 170, s.y), At(blank, 170, s.y)) << "the shape does not cover the open side";
        Clear(kBack);
        ASSERT_EQ(CreateMaskLayer(), 0);
        ASSERT_EQ(SetMaskEnable(1), 0);
        ASSERT_EQ(WriteMaskLayerBytes(0, 0, 160, kH, blocked.data(), 0), 0);
        ASSERT_EQ(s.draw(), 0);
        ASSERT_EQ(SetMaskEnable(0), 0);
        ASSERT_EQ(DeleteMaskLayer(), 0);
        const std::vector<uint32_t> masked = Screen();
        int wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                if (At(masked, x, y) != At(x < 160 ? blank : open, x, y) && wrong++ == 0)
                    ADD_FAILURE() << "first at " << x << "," << y << std::hex << ": " << At(masked, x, y)
                                  << " for " << At(x < 160 ? blank : open, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// ---------------------------------------------------------------- seams and single pixels

TEST_P(PrimitiveRoadsTest, FansDrawLikeTheirTrianglesListedInTheirOwnOrder) {
    // Fans of five vertices, on and off the pixel grid, and their triangles (V0, Vi-1, Vi).
    const std::vector<std::vector<Vertex2D>> fans = {
        {V2(20, 20, 0xFF0000), V2(60, 20, 0x00FF00), V2(20, 60, 0x0000FF), V2(60, 60, 0xFFFF00),
         V2(100, 30, 0x00FFFF)},
        {V2(150.3f, 110.7f, 0xFF0000), V2(200.6f, 60.2f, 0x00FF00), V2(230.1f, 130.5f, 0x0000FF),
         V2(180.5f, 190.5f, 0xFFFF00), V2(100.2f, 160.9f, 0x00FFFF)},
    };
    for (const std::vector<Vertex2D>& fan : fans) {
        std::vector<Vertex2D> list;
        for (int i = 2; i < 5; i++) list.insert(list.end(), {fan[0], fan[size_t(i - 1)], fan[size_t(i)]});
        Clear(kBack);
        ASSERT_EQ(DrawVertexList2D(fan.data(), 5, 6, -5, 0), 0);
        const std::vector<uint32_t> asFan = Screen();
        Clear(kBack);
        ASSERT_EQ(DrawTriangleList2D(list.data(), 3, -5, 0), 0);
        const std::vector<uint32_t> asList = Screen();
        int differ = 0;
        for (size_t i = 0; i < asFan.size(); i++) differ += asFan[i] != asList[i];
        EXPECT_EQ(differ, 0) << fan[1].x;
    }
}

class GaugeRoadsTest : public PrimitiveRoadsTest {};

TEST_P(GaugeRoadsTest, GaugesCoverTheirSweepWithoutASeamAtTheCentreRow) {
    // Half a turn covers the graph's right half, a whole turn both halves, the centre row
    // included, where the triangles above and below it meet.
    constexpr uint32_t c = 0x40C0E0;
    const int graph = SolidGraph(50, 50, c);
    for (double percent : {50.0, 100.0}) {
        SCOPED_TRACE(percent);
        Clear(kBack);
        ASSERT_EQ(DrawRadialGauge(160, 120, percent, graph), 0);
        const std::vector<uint32_t> s = Screen();
        for (int x = 161; x < 185; x++) EXPECT_TRUE(Near(At(s, x, 120), c)) << x;
        for (int y = 100; y < 140; y++) EXPECT_TRUE(Near(At(s, 170, y), c)) << y;
        for (int x = 136; x < 160; x++) EXPECT_EQ(Near(At(s, x, 120), c), percent == 100.0) << x;
    }
}

TEST_P(PrimitiveRoadsTest, ACircleOfRadiusZeroIsItsCentrePixel) {
    constexpr uint32_t c = 0xC08040;
    for (int fill : {0, 1}) {
        Clear(kBack);
        const std::vector<uint32_t> blank = Screen();
        ASSERT_EQ(DrawColorCircle(100, 80, 0, C(c), fill), 0);
        const std::vector<uint32_t> s = Screen();
        EXPECT_TRUE(Near(At(s, 100, 80), c)) << fill;
        int changed = 0;
        for (size_t i = 0; i < s.size(); i++) changed += s[i] != blank[i];
        EXPECT_EQ(changed, 1) << fill;
    }
}

// A tall ellipse reaches rows past its radius; in subtraction those rows subtract as the rest
// (the device, which subtracts between two inversions of the rectangle the shape covers, once
// added them).
class TallEllipseRoadsTest : public PrimitiveRoadsTest {};

TEST_P(TallEllipseRoadsTest, SubtractsOnEveryRowItReaches) {
    for (int fill : {0, 1}) {
        SCOPED_TRACE(fill ? "filled" : "outline");
        Clear(kBack);
        const std::vector<uint32_t> blank = Screen();
        ASSERT_EQ(DrawColorEllipse(160, 100, 5, 40, C(0xF0F0F0), fill), 0);
        const std::vector<uint32_t> covered = Screen();
        Clear(kBack);
        ASSERT_EQ(SetBlendModeAndParam(3, 255), 0);
        ASSERT_EQ(DrawColorEllipse(160, 100, 5, 40, C(0x101010), fill), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        const std::vector<uint32_t> s = Screen();
        int wrong = 0, beyond = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const bool in = At(covered, x, y) != At(blank, x, y);
                beyond += in && std::abs(y - 100) > 40;
                if (!Near(At(s, x, y), in ? 0x101010 : kBack) && wrong++ == 0)
                    ADD_FAILURE() << "first at " << x << "," << y << std::hex << ": " << At(s, x, y);
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(beyond, 0) << "no row past the radius";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, PrimitiveRoadsTest, drawtest::EveryRoad(), RoadName);
INSTANTIATE_TEST_SUITE_P(EveryRoad, TallEllipseRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);
INSTANTIATE_TEST_SUITE_P(EveryRoad, GaugeRoadsTest, drawtest::EveryRoad(), RoadName);
INSTANTIATE_TEST_SUITE_P(EveryRoad, MaskedRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace primitive_roads_test
