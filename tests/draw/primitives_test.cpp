// The front end's shapes on a running library: colour primitives, thick lines, 2D and 3D vertex
// lists with their strips, fans, tint and clipping, the indexed list, the radial gauge,
// billboards, the Z-buffer shape writers' settings bracket and the mesh builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "draw/draw.h"
#include "draw/draw_primitives.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "image/graph_image.h"
#include "draw_test_fixture.h"
#include "library_life_test_support.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen/screen_state.h"

namespace primitives_test {

namespace {

using drawtest::kBackground;
// Screen() lays its pixels out in rows of kW and At indexes by the same width, so both constants
// must match the size of the target that Start opens.
constexpr int kW = 320, kH = 240;

// A test calls Start itself, because some need the surfaces instead of software rendering and the
// mesh tests need no running library at all.
class PrimitivesTest : public drawtest::DrawFrontTest {
  protected:
    // Software rendering (or the surfaces) at 320 x 240, 32 bits, the back buffer selected, its
    // background the tests' own.
    void Start(bool software = true) {
        // Splits kBackground into red, green and blue, and does so before the library starts and
        // the first Clear runs. Changed and the outside probes compare with kBackground exactly,
        // so a target cleared to another colour would count as drawn everywhere.
        SetWindowBackgroundColor(kBackground >> 16 & 0xFF, kBackground >> 8 & 0xFF, kBackground & 0xFF);
        StartSoftware(software);
        Clear();
    }
    // The back buffer in the background colour, its Z buffer at the farthest depth, as a program
    // clears its frame.
    static void Clear() { ASSERT_EQ(ClearDrawTargetImage(), 0); }
    // The vertex-colour pipeline of the triangles keeps colours to within one step.
    static bool Near(uint32_t a, uint32_t b) {
        // Compares blue, green and red one by one and ignores the top byte. 0x1E140A is near
        // 0x1D150A, where two channels are one step off, but not 0x1C140A, where red is two steps
        // off.
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 1) return false;
        return true;
    }
    // Every pixel of the back buffer, colour part only, row by row.
    static std::vector<uint32_t> Screen() { return Pixels(-2, 0, 0, kW, kH); }
    // No bounds check: the caller keeps x below kW and y below kH. Pixel (5, 5) is element 5 * 320
    // + 5 = 1605.
    static uint32_t At(const std::vector<uint32_t>& s, int x, int y) { return s[size_t(y) * kW + x]; }
    // The pixels of the screen that are not background.
    static int Changed(const std::vector<uint32_t>& s) {
        // Counts by exact comparison, so a shape drawn in the background colour itself would count
        // as nothing.
        int n = 0;
        for (uint32_t v : s) n += v != kBackground;
        return n;
    }
    // A graph of one colour per row band: the top half top, the bottom half bottom.
    static int MakeTwoToneGraph(int w, int h, uint32_t top, uint32_t bottom) {
        // Rows below h / 2 take the top colour: for h = 4 these are rows 0 and 1, and an odd h
        // gives its middle row to the bottom. Passing one colour twice makes a plain graph. The
        // graph is created from the image, after which the image is freed here; the caller gets
        // only the handle.
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageXRGB8_NoLock(w, h, &image), 0);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                // The top byte is alpha at full, so the texels are opaque whatever colours the
                // caller passes.
                const uint32_t v = 0xFF000000u | (j < h / 2 ? top : bottom);
                // Rows are stepped by the image's pitch, not by w * 4, since a row may be longer
                // in memory than its pixels.
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        const int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return graph;
    }
    // The vertex takes its colour bytes in the order blue, green, red, so 0x4080C0 is stored as
    // C0, 80, 40, then alpha. Texture coordinates stay 0, which makes these vertices fit for
    // untextured lists only.
    static Vertex2D V2(float x, float y, uint32_t rgb = 0xFFFFFF, uint8_t a = 255) {
        return Vertex2D{x, y, 0, 0, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), a};
    }
    // Same byte order as V2, with alpha fixed at 255 and z passed through for the depth tests.
    static Vertex3D V3(float x, float y, float z, uint32_t rgb = 0xFFFFFF) {
        return Vertex3D{x, y, z, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 255, 0, 0};
    }
    // World, view, projection and viewport at identity: world points are target pixels and depths.
    static void IdentityCamera() {
        // All four matrices are replaced, so that x and y come out as pixels and z as depth. One
        // left over from another camera would move the vertices away from the pixels the tests
        // name.
        Matrix4 id{};
        BuildIdentityMatrix(&id);
        LoadWorldMatrix(&id), LoadViewMatrix(&id), LoadProjectionMatrix(&id), LoadViewportMatrix(&id);
    }
    // A camera at (0, 0, -100) looking at the origin with y up, the target's default projection.
    static void LookAtCamera() {
        // Replaces the view only. World x then runs to the right, y up and z away from the eye, so
        // a smaller z is nearer to the camera.
        Matrix4 view{};
        const Vector3 eye{0, 0, -100}, target{0, 0, 0}, up{0, 1, 0};
        MakeLookAtViewMatrix(&view, &eye, &target, &up);
        LoadViewMatrix(&view);
    }
    // ASSERT_EQ needs a function that returns void, hence the output pointers. It leaves only this
    // helper on failure, so callers start their floats at 0 to have defined values.
    static void Project(float x, float y, float z, float* sx, float* sy) {
        const Vector3 p{x, y, z};
        ASSERT_EQ(ProjectWorldPointToScreen(&p, sx, sy), 0);
    }
};

// ---------------------------------------------------------------- colour primitives

class PrimitiveTableTest : public PrimitivesTest, public ::testing::WithParamInterface<bool> {};

// Each shape is drawn alone on a cleared target, then probed at pixels just inside and just
// outside its edges. The colours are compared exactly, without the tolerance that the vertex lists
// need.
TEST_P(PrimitiveTableTest, EachShapeLandsWhereItsTableSays) {
    Start(GetParam());
    constexpr uint32_t c = 0x30A0F0;
    // These entries carry a colour of their own, so the table expects 0x112233 and 0x778899 for
    // them instead of c.
    const PixelArrayEntry pixels[2] = {{200, 10, 0x112233, 255}, {202, 12, 0x445566, 255}};
    const LineArrayEntry lines[1] = {{200, 30, 210, 30, 0x778899, 255}};
    struct Shape {
        const char* name;
        std::function<int()> draw;
        std::vector<std::pair<int, int>> in, out;  // pixels that take the colour, and that do not
        uint32_t colour;
    };
    // Right and bottom edges are exclusive: the box from (20, 15) to (10, 10) is put in order and
    // covers x 10 to 19 and y 10 to 14, so (19, 14) is in and (20, 14) is out. A fill of 7 fills
    // like 1. The lambdas use c without capturing it because it is a constexpr value, while the
    // arrays decay to pointers and have to be captured.
    const std::vector<Shape> shapes = {
        {"filled box, corners reversed",
         [] { return DrawColorBox(20, 15, 10, 10, c, 7); },
         {{10, 10}, {19, 14}, {15, 12}},
         {{20, 14}, {19, 15}, {9, 10}},
         c},
        {"box frame",
         [] { return DrawColorBox(30, 10, 40, 20, c, 0); },
         {{30, 10}, {39, 10}, {39, 19}, {30, 19}},
         {{35, 15}, {40, 10}, {30, 20}},
         c},
        {"line",
         [] { return DrawColorLine(50, 10, 59, 10, c, 1); },
         {{50, 10}, {58, 10}},
         {{50, 11}, {60, 10}},
         c},
        {"line thickness 0",
         [] { return DrawColorLine(50, 20, 59, 20, c, 0); },
         {{50, 20}},
         {{50, 21}, {50, 19}},
         c},
        {"filled circle",
         [] { return DrawColorCircle(80, 30, 5, c, 1); },
         {{80, 30}, {80, 26}, {84, 30}},
         {{80, 36}, {86, 30}},
         c},
        {"circle outline",
         [] { return DrawColorCircle(100, 30, 5, c, 0); },
         {{100, 25}, {95, 30}},
         {{100, 30}},
         c},
        {"filled ellipse",
         [] { return DrawColorEllipse(120, 30, 8, 3, c, 1); },
         {{120, 30}, {127, 30}},
         {{120, 35}, {130, 30}},
         c},
        {"filled triangle",
         [] { return DrawColorTriangle(140, 10, 160, 10, 140, 30, c, 1); },
         {{141, 11}, {145, 15}},
         {{158, 28}},
         c},
        {"triangle fill 2 outlines",
         [] { return DrawColorTriangle(170, 10, 190, 10, 170, 30, c, 2); },
         {{175, 10}, {170, 20}},
         {{174, 14}},
         c},
        {"pixel", [] { return DrawColorPixel(5, 5, c); }, {{5, 5}}, {{6, 5}, {5, 6}}, c},
        {"pixel array", [&] { return DrawColorPixelArray(pixels, 2); }, {{200, 10}}, {{201, 10}}, 0x112233},
        {"line array",
         [&] { return DrawColorLineArray(lines, 1); },
         {{200, 30}, {209, 30}},
         {{200, 31}},
         0x778899},
    };
    // The trace names the shape in a failure. A draw that reports an error ends the test there,
    // since probing its pixels would tell nothing more.
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        Clear();
        ASSERT_EQ(s.draw(), 0);
        const std::vector<uint32_t> screen = Screen();
        for (auto [x, y] : s.in) EXPECT_EQ(At(screen, x, y), s.colour) << x << "," << y;
        for (auto [x, y] : s.out) EXPECT_EQ(At(screen, x, y), kBackground) << x << "," << y;
    }
}

// The parameter goes straight to Start: true runs the table in software rendering, false on the
// surfaces.
INSTANTIATE_TEST_SUITE_P(SoftwareAndSurfaces, PrimitiveTableTest, ::testing::Bool());

// Every call here is expected to report success, 0, and still leave the target untouched. One
// pixel count at the end covers them all, so nothing in between may clear the screen.
TEST_F(PrimitivesTest, NegativeRadiiSuspensionAndEmptyAreasDrawNothing) {
    Start();
    EXPECT_EQ(DrawColorCircle(50, 50, -1, 0xFFFFFF, 1), 0);
    EXPECT_EQ(DrawColorEllipse(50, 50, 5, -1, 0xFFFFFF, 1), 0);
    EXPECT_EQ(DrawColorLine(10, 10, 10, 10, 0xFFFFFF, 5), 0);  // a thick line with no direction
    // Left equals right, so the area is 0 pixels wide and no shape can reach the target.
    ASSERT_EQ(SetDrawClipRect(5, 5, 5, 9), 0);
    EXPECT_EQ(DrawFilledColorBox(0, 0, 100, 100, 0xFFFFFF), 0);
    const Vertex2D tri[3] = {V2(0, 0), V2(50, 0), V2(0, 50)};
    // Type 9 and graph -1 would each be refused with -1 on an area that can be drawn to. The
    // result 0 shows that the empty area is looked at first.
    EXPECT_EQ(DrawVertexList2D(tri, 3, 9, -1, 0), 0);  // nothing to draw outranks every refusal
    // The whole area is restored before the next step. Otherwise the empty area alone would stop
    // those draws and the locked flag would not be tested.
    ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
    // The _NoLock calls leave the locking to their caller, so the lock is held around them and
    // around the flag. Graph -1 gives 0 here as well: the flag is checked before the handle. It is
    // reset before the lock is left, so no later call finds the target suspended.
    EnterLibraryLock();
    SetDrawTargetLockedFlag(1);
    EXPECT_EQ(DrawColorPixel_NoLock(1, 1, 0xFFFFFF), 0);
    EXPECT_EQ(DrawGraphBillboard_NoLock(0, 0, 0, -1, 0), 0);
    SetDrawTargetLockedFlag(0);
    LeaveLibraryLock();
    EXPECT_EQ(Changed(Screen()), 0);
}

// A line thicker than one pixel is a strip of two triangles whose corners lie half the thickness
// to each side of its end points. Each line is compared with that quad drawn as a list.
TEST_F(PrimitivesTest, ThickLinesAreTheirPinnedQuads) {
    Start();
    struct Case {
        int x1, y1, x2, y2, thickness;
        std::vector<Vertex2D> quad;
    };
    const uint32_t c = 0x4080C0;
    // The second line has direction (30, 40) and length 50. Its normal is (40, -30) / 50 = (0.8,
    // -0.6), and times half the thickness, 5, this is (4, -3). The corners are therefore (0, 0)
    // and (30, 40), each plus and minus (4, -3). The order is start, end on one side, then start,
    // end on the other, as a strip wants it.
    const Case cases[] = {
        {10, 20, 110, 20, 4, {V2(10, 18, c), V2(110, 18, c), V2(10, 22, c), V2(110, 22, c)}},
        {0, 0, 30, 40, 10, {V2(4, -3, c), V2(34, 37, c), V2(-4, 3, c), V2(26, 43, c)}},
    };
    for (const Case& k : cases) {
        Clear();
        ASSERT_EQ(DrawColorLine(k.x1, k.y1, k.x2, k.y2, c, k.thickness), 0);
        const std::vector<uint32_t> line = Screen();
        Clear();
        ASSERT_EQ(DrawVertexList2D(k.quad.data(), 4, 5, -5, 0), 0);
        // Compared without tolerance: the line must cover the same pixels in the same colours as
        // its quad. The count after it keeps two blank screens from passing as equal.
        EXPECT_EQ(line, Screen());
        EXPECT_GT(Changed(line), 100);
    }
    // The horizontal one spans rows 18 to 21 in the full colour.
    Clear();
    // Half of 4 to each side of row 20 gives the edges 18 and 22. The lower edge is exclusive, so
    // row 21 is the last one drawn.
    ASSERT_EQ(DrawColorLine(10, 20, 110, 20, c, 4), 0);
    const std::vector<uint32_t> s = Screen();
    EXPECT_TRUE(Near(At(s, 50, 18), c));
    EXPECT_TRUE(Near(At(s, 50, 21), c));
    EXPECT_EQ(At(s, 50, 17), kBackground);
    EXPECT_EQ(At(s, 50, 22), kBackground);
}

// The pixels are read from the window's client area instead of the back buffer, and no flip is
// called in between. They can be there only if the draws themselves brought them to the window.
TEST_F(PrimitivesTest, OnTheFrontBufferInSoftwareRenderingShapesShowWithoutAFlip) {
    Start();
    ASSERT_EQ(SetDrawTarget(-4), 0);
    const Vertex2D tri[3] = {V2(100, 100, 0xFFFFFF), V2(140, 100, 0xFFFFFF), V2(100, 140, 0xFFFFFF)};
    ASSERT_EQ(DrawFilledColorBox(10, 10, 20, 20, 0x00FF00), 0);
    ASSERT_EQ(DrawVertexList2D(tri, 3, 4, -5, 0), 0);
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    // The size comes back from the window, so the rows below are indexed with w. The top byte is
    // masked off before the colours are compared.
    ASSERT_TRUE(plat::ReadClientPixels(GetMainWindowHwnd(), shown, w, h));
    ASSERT_EQ(w, kW);
    EXPECT_EQ(shown[size_t(15) * w + 15] & 0xFFFFFF, 0x00FF00u);
    EXPECT_TRUE(Near(shown[size_t(105) * w + 105] & 0xFFFFFF, 0xFFFFFF));
}

// ---------------------------------------------------------------- 2D lists

class ListModesTest : public PrimitivesTest, public ::testing::WithParamInterface<bool> {};

// A strip or fan of five vertices makes three triangles. The test writes them out as a plain list
// and expects the same screen, pixel for pixel.
TEST_P(ListModesTest, StripsAndFansDrawTheirTrianglesAsAList) {
    Start(GetParam());
    const uint32_t a = 0xFF0000, b = 0x00FF00, c = 0x0000FF, d = 0xFFFF00, e = 0x00FFFF;
    const Vertex2D v[5] = {V2(20, 20, a), V2(60, 20, b), V2(20, 60, c), V2(60, 60, d), V2(100, 30, e)};
    struct Case {
        int type;
        std::vector<int> triangles;  // vertex numbers of the expected list
    };
    // From the second triangle on, the newest vertex comes first: the strip continues with 3, 2, 1
    // and 4, 2, 3, the fan with 3, 0, 2 and 4, 0, 3. With these points some triangles overlap, so
    // the order in which they are drawn shows in the result as well as their corners.
    const Case cases[] = {
        {5, {0, 1, 2, 3, 2, 1, 4, 2, 3}},
        {6, {0, 1, 2, 3, 0, 2, 4, 0, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        Clear();
        ASSERT_EQ(DrawVertexList2D(v, 5, k.type, -5, 0), 0);
        const std::vector<uint32_t> drawn = Screen();
        std::vector<Vertex2D> list;
        for (int i : k.triangles) list.push_back(v[i]);
        Clear();
        // This call counts triangles, 3, where DrawVertexList2D above counts vertices, 5.
        ASSERT_EQ(DrawTriangleList2D(list.data(), 3, -5, 0), 0);
        EXPECT_EQ(drawn, Screen());
        // Guards against both draws having left the screen empty, which would also compare equal.
        EXPECT_GT(Changed(drawn), 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndSurfaces, ListModesTest, ::testing::Bool());

// Refusals report -1 and a list of nothing reports 0. Only the results are checked, not the
// pixels.
TEST_F(PrimitivesTest, ListCountsTypesAndHandlesAreChecked) {
    Start();
    const Vertex2D v[7] = {V2(0, 0), V2(9, 0), V2(0, 9), V2(9, 9), V2(5, 5), V2(1, 1), V2(2, 2)};
    const int graph = MakeTwoToneGraph(4, 4, 0xFF0000, 0x0000FF);
    const int deleted = MakeTwoToneGraph(4, 4, 0xFF0000, 0x0000FF);
    // The handle was valid once and is kept after the deletion, to show that a stale handle is
    // refused just as -1 is.
    DeleteGraphHandle(deleted, 0);
    struct Case {
        int count, type, graph, result;
    };
    // Type 4 takes whole triangles, so 7 vertices are refused, and types 5 and 6 need at least 3.
    // Types 3 and 7 are not accepted here. Graph -5 stands for no texture and passes, unlike -1. A
    // count of 0 succeeds.
    const Case cases[] = {
        {7, 4, -5, -1},  {2, 5, -5, -1}, {2, 6, -5, -1},   {-3, 4, -5, -1},
        {-1, 5, -5, -1}, {3, 7, -5, -1}, {3, 3, -5, -1},   {3, 4, deleted, -1},
        {3, 4, -1, -1},  {0, 4, -5, 0},  {3, 4, graph, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.count << " " << k.type << " " << k.graph);
        EXPECT_EQ(DrawVertexList2D(v, k.count, k.type, k.graph, 0), k.result);
    }
    Vertex3D v3[4] = {V3(0, 0, 0.5f), V3(9, 0, 0.5f), V3(0, 9, 0.5f), V3(9, 9, 0.5f)};
    EXPECT_EQ(DrawVertexList3D(v3, 4, 4, -5, 0), -1);
    EXPECT_EQ(DrawVertexList3D(v3, 3, 8, -5, 0), -1);
    // Four vertices allow the indices 0 to 3, so the 4 is one past the end and the whole list is
    // refused.
    const uint16_t past[3] = {0, 1, 4};
    EXPECT_EQ(DrawIndexedVertexList3D(v3, 4, past, 3, 4, -5, 0), -1);
    // Missing arrays are refused, or draw nothing where a list of nothing is fine.
    EXPECT_EQ(DrawVertexList2D(nullptr, 3, 4, -5, 0), -1);
    EXPECT_EQ(DrawVertexList3D(nullptr, 3, 4, -5, 0), -1);
    EXPECT_EQ(DrawIndexedVertexList3D(v3, 4, nullptr, 3, 4, -5, 0), -1);
    // The pixel and line arrays differ from the vertex lists: a null pointer reports 0 even with a
    // count of 5.
    EXPECT_EQ(DrawColorPixelArray(nullptr, 5), 0);
    EXPECT_EQ(DrawColorLineArray(nullptr, 5), 0);
}

// Goes through three things that change a list on its way to the target: the draw colour, the
// blend parameter and the target's origin. Each is set back or cleared away before the next,
// except the origin, which comes last.
TEST_F(PrimitivesTest, VertexColoursAreTintedByTheDrawColourAndOffsetByTheOrigin) {
    Start();
    const Vertex2D tri[3] = {V2(0, 0, 0x1E140A), V2(40, 0, 0x1E140A), V2(0, 40, 0x1E140A)};
    ASSERT_EQ(DrawVertexList2D(tri, 3, 4, -5, 0), 0);
    EXPECT_TRUE(Near(At(Screen(), 5, 5), 0x1E140A));
    Clear();
    // Each channel is scaled by the draw colour. Red 0 takes the 1E out of 0x1E140A, while 255
    // leaves 14 and 0A as they are.
    ASSERT_EQ(SetDrawColorRGB(0, 255, 255), 0);
    ASSERT_EQ(DrawVertexList2D(tri, 3, 4, -5, 0), 0);
    EXPECT_TRUE(Near(At(Screen(), 5, 5), 0x00140A));
    ASSERT_EQ(SetDrawColorRGB(255, 255, 255), 0);
    // Half alpha through the blend parameter, a white graph over a black target.
    FillTarget(-2, 0);
    const int white = MakeTwoToneGraph(4, 4, 0xFFFFFF, 0xFFFFFF);
    // Written out because V2 leaves the texture coordinates at 0. Here they run from 0 to 1 along
    // both legs of the triangle.
    const Vertex2D textured[3] = {{0, 0, 0, 0, 255, 255, 255, 255},
                                  {40, 0, 1, 0, 255, 255, 255, 255},
                                  {0, 40, 0, 1, 255, 255, 255, 255}};
    ASSERT_EQ(SetBlendModeAndParam(1, 128), 0);
    ASSERT_EQ(DrawVertexList2D(textured, 3, 4, white, 0), 0);
    ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
    const uint32_t half = At(Screen(), 5, 5);
    // White at 128 of 255 over black gives about 128. Over the usual background the target's own
    // share would be added to that.
    EXPECT_NEAR(int(half & 0xFF), 128, 2) << std::hex << half;
    // The target origin moves the list, not the caller's coordinates.
    Clear();
    // The vertex at (0, 0) lands on (100, 50), so the probe at (5, 5) inside the triangle moves to
    // (105, 55). The read-back still counts from the corner of the whole target, which is why the
    // old place must show background.
    const Rect placed{100, 50, kW, kH};
    ASSERT_EQ(SetDrawTargetRect(&placed), 0);
    ASSERT_EQ(DrawVertexList2D(tri, 3, 4, -5, 0), 0);
    const std::vector<uint32_t> s = Screen();
    EXPECT_TRUE(Near(At(s, 105, 55), 0x1E140A));
    EXPECT_EQ(At(s, 5, 5), kBackground);
}

// ---------------------------------------------------------------- 3D lists

TEST_F(PrimitivesTest, DepthClippingDrawsThePiecesBetweenTheNearAndFarPlanes) {
    // With the identity camera the near plane is at z = 0 and the far plane at z = 1. Each clipped
    // triangle is compared with the 2D triangles that should remain of it.
    Start();
    IdentityCamera();
    struct Case {
        const char* name;
        std::vector<Vertex3D> triangle;
        std::vector<Vertex2D> pieces;  // the expected 2D triangles
    };
    // In the second case the edges to the corner at z 1.5 start at z 0.5 and meet the far plane
    // halfway, at (0, 50) and (50, 50). The four-sided rest is split like a fan from its first
    // corner, newest point first. In the third case the near plane cuts at (50, 0) and (0, 50).
    // The last case expects nothing, as no corner lies between the planes, though an edge runs
    // from z -1 to 2.
    const Case cases[] = {
        {"inside",
         {V3(10, 20, 0.5f), V3(60, 20, 0.5f), V3(10, 70, 0.5f)},
         {V2(10, 20), V2(60, 20), V2(10, 70)}},
        {"beyond the far plane on one corner",
         {V3(0, 0, 0.5f), V3(100, 0, 0.5f), V3(0, 100, 1.5f)},
         {V2(0, 0), V2(100, 0), V2(50, 50), V2(0, 50), V2(0, 0), V2(50, 50)}},
        {"before the near plane on one corner",
         {V3(0, 0, -0.5f), V3(100, 0, 0.5f), V3(0, 100, 0.5f)},
         {V2(50, 0), V2(100, 0), V2(0, 100), V2(0, 50), V2(50, 0), V2(0, 100)}},
        {"all outside", {V3(0, 0, -1), V3(100, 0, 2), V3(0, 100, 3)}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Clear();
        ASSERT_EQ(DrawVertexList3D(k.triangle.data(), 3, 4, -5, 0), 0);
        const std::vector<uint32_t> drawn = Screen();
        Clear();
        // The case without pieces passes 0 vertices, which succeeds and draws nothing, so its
        // expected screen is plain background.
        ASSERT_EQ(DrawVertexList2D(k.pieces.data(), int(k.pieces.size()), 4, -5, 0), 0);
        EXPECT_EQ(drawn, Screen());
    }
    // Both planes at once: a five-sided polygon, three triangles, inside the triangle's outline.
    Clear();
    // Depth here is -1 + 3x / 200 + 1.5y / 200. That makes about -0.96 at (2, 2), before the near
    // plane, 0.16 at (2, 150), between the planes, and 1.87 at (190, 2), beyond the far plane.
    const Vertex3D both[3] = {V3(0, 0, -1), V3(200, 0, 2), V3(0, 200, 0.5f)};
    ASSERT_EQ(DrawVertexList3D(both, 3, 4, -5, 0), 0);
    const std::vector<uint32_t> s = Screen();
    EXPECT_EQ(At(s, 2, 2), kBackground);         // the near corner is cut away
    EXPECT_TRUE(Near(At(s, 2, 150), 0xFFFFFF));  // the inside corner stays
    EXPECT_EQ(At(s, 190, 2), kBackground);       // the far corner is cut away
}

// The triangles pass through each other at x = 0, so no drawing order alone could show both
// colours correctly. The Z buffer has to decide pixel by pixel.
TEST_F(PrimitivesTest, TheNearerOfTwoCrossingTrianglesShowsInEitherOrder) {
    Start();
    LookAtCamera();
    // Both switches are needed: the test alone would compare with a depth that the first triangle
    // never wrote.
    ASSERT_EQ(SetZBufferEnable(1), 0);
    ASSERT_EQ(SetZBufferWrite(1), 0);
    // Red leans toward the camera on the left, green on the right.
    const Vertex3D red[3] = {V3(-20, -15, -10, 0xFF0000), V3(20, -15, 10, 0xFF0000), V3(0, 20, 0, 0xFF0000)};
    const Vertex3D green[3] = {V3(-20, -15, 10, 0x00FF00), V3(20, -15, -10, 0x00FF00),
                               V3(0, 20, 0, 0x00FF00)};
    // Red's depth is x / 2 and green's is -x / 2. At x = -10 red is at -5 and green at 5, so red
    // is nearer, and at x = 10 it is the other way round.
    float lx = 0, ly = 0, rx = 0, ry = 0;
    Project(-10, -10, 0, &lx, &ly);
    Project(10, -10, 0, &rx, &ry);
    for (bool redFirst : {true, false}) {
        SCOPED_TRACE(redFirst);
        // Also puts the depth back to the farthest. Without it the second round would be tested
        // against the depths of the first.
        Clear();
        ASSERT_EQ(DrawVertexList3D(redFirst ? red : green, 3, 4, -5, 0), 0);
        ASSERT_EQ(DrawVertexList3D(redFirst ? green : red, 3, 4, -5, 0), 0);
        const std::vector<uint32_t> s = Screen();
        EXPECT_TRUE(Near(At(s, int(lx), int(ly)), 0xFF0000));
        EXPECT_TRUE(Near(At(s, int(rx), int(ry)), 0x00FF00));
    }
}

// Two triangles share the edge between vertices 1 and 2. The indexed draw must equal the list with
// those vertices repeated, and the 70 x 70 square, 4900 pixels, must really be covered.
TEST_F(PrimitivesTest, IndexedListsMatchTheirPlainList) {
    Start();
    IdentityCamera();
    const Vertex3D v[4] = {V3(10, 10, 0.5f, 0xFF0000), V3(80, 10, 0.5f, 0x00FF00), V3(10, 80, 0.5f, 0x0000FF),
                           V3(80, 80, 0.5f, 0xFFFFFF)};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(DrawIndexedVertexList3D(v, 4, indices, 6, 4, -5, 0), 0);
    const std::vector<uint32_t> indexed = Screen();
    Clear();
    const Vertex3D list[6] = {v[0], v[1], v[2], v[2], v[1], v[3]};
    ASSERT_EQ(DrawTriangleList3D(list, 2, -5, 0), 0);
    EXPECT_EQ(indexed, Screen());
    EXPECT_GT(Changed(indexed), 4000);
}

TEST_F(PrimitivesTest, ASphereMeshDrawsAClosedDiscWithItsPoleWhereProjected) {
    Start();
    LookAtCamera();
    MeshVertex* mesh = nullptr;
    uint16_t* indices = nullptr;
    int nv = 0, ni = 0;
    // The builder allocates both arrays and the caller owns them until FreeTracked.
    ASSERT_EQ(BuildSphereMesh(&mesh, &nv, &indices, &ni, 0, 0, 0, 15, 16, 0), 0);
    std::vector<Vertex3D> v;
    // Mesh vertices are of another type than the list takes, so the positions are copied and
    // coloured white. The indices are passed as they are and may be freed only after the draw.
    for (int i = 0; i < nv; i++) v.push_back(V3(mesh[i].x, mesh[i].y, mesh[i].z, 0xFFFFFF));
    ASSERT_EQ(DrawIndexedVertexList3D(v.data(), nv, indices, ni, 4, -5, 0), 0);
    FreeTracked(mesh);
    FreeTracked(indices);
    const std::vector<uint32_t> s = Screen();
    float cx = 0, cy = 0, px = 0, py = 0;
    Project(0, 0, 0, &cx, &cy);
    Project(0, 15, 0, &px, &py);
    // World y runs up and screen y down, so the top pole has the smaller y and r is positive. It
    // must exceed 10 pixels, or the probes inside and outside the rim would fall too close
    // together.
    const float r = cy - py;
    ASSERT_GT(r, 10);
    // Filled within the disc, no hole; background outside it.
    for (float f : {0.0f, 0.3f, 0.6f, 0.9f})
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            EXPECT_TRUE(Near(At(s, int(cx + dx * f * r), int(cy + dy * f * r)), 0xFFFFFF))
                << f << " " << dx << dy;
    EXPECT_EQ(At(s, int(px), int(py - 3)), kBackground);
    EXPECT_TRUE(Near(At(s, int(px), int(py + 2)), 0xFFFFFF));
    EXPECT_EQ(At(s, int(cx + 1.1f * r), int(cy)), kBackground);
}

// ---------------------------------------------------------------- billboards

TEST_F(PrimitivesTest, BillboardCornersFollowTheCameraAxes) {
    // This camera's axes are those of the world, so the offset (-32, 16) comes out unchanged. The
    // 99 shows that the corner's incoming z is not used: the result takes the depth of the point,
    // 0.
    Start();
    LookAtCamera();
    EnterLibraryLock();
    const Vector3 at{0, 0, 0};
    Vector3 corner{-32, 16, 99};
    MakeBillboardCornerPoint(&corner, &at);
    LeaveLibraryLock();
    EXPECT_FLOAT_EQ(corner.x, -32);
    EXPECT_FLOAT_EQ(corner.y, 16);
    EXPECT_FLOAT_EQ(corner.z, 0);
}

// With no scaling one texel is one world unit, so the 8 x 4 graph covers 8 by 4 units. The quad's
// corners are projected and the screen is probed just inside and just outside each side.
TEST_F(PrimitivesTest, BillboardsCoverTheirProjectedRectangles) {
    Start();
    LookAtCamera();
    // Red on the graph's top rows, blue below.
    const int graph = MakeTwoToneGraph(8, 4, 0xFF0000, 0x0000FF);
    struct Case {
        const char* name;
        std::function<int()> draw;
        float left, right, top, bottom;  // world extent of the quad in the z = 0 plane
        bool redOnTop;
    };
    // A pivot is given in texels and scaled with the graph. In the last case pivot 2 at scale 2
    // puts the left edge at -4, and the width 8 * 2 = 16 puts the right edge at 12. A half turn
    // covers the same rectangle with the colours exchanged.
    const Case cases[] = {
        {"plain", [&] { return DrawGraphBillboard(0, 0, 0, graph, 0); }, -4, 4, 2, -2, true},
        {"scaled", [&] { return DrawGraphBillboardScaled(0, 0, 0, 2, 0.5, graph, 0); }, -8, 8, 1, -1, true},
        {"rotated a half turn",
         [&] { return DrawGraphBillboardRotated(0, 0, 0, 1, 3.14159265, graph, 0, 0); }, -4, 4, 2, -2, false},
        {"pivoted on its top-left pixel",
         [&] { return DrawGraphBillboardPivoted(0, 0, 0, 0, 0, 1, 1, 0, graph, 0, 0); }, 0, 8, 0, -4, true},
        {"pivoted, scaled past the pivot",
         [&] { return DrawGraphBillboardPivoted(0, 0, 0, 2, 0, 2, 1, 0, graph, 0, 0); }, -4, 12, 0, -4, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Clear();
        ASSERT_EQ(k.draw(), 0);
        const std::vector<uint32_t> s = Screen();
        float l = 0, t = 0, r = 0, b = 0;
        Project(k.left, k.top, 0, &l, &t);
        Project(k.right, k.bottom, 0, &r, &b);
        const int midX = int((l + r) / 2);
        EXPECT_TRUE(Near(At(s, midX, int(t + 2)), k.redOnTop ? 0xFF0000 : 0x0000FF));
        EXPECT_TRUE(Near(At(s, midX, int(b - 2)), k.redOnTop ? 0x0000FF : 0xFF0000));
        // The middle row lies where red meets blue, so the side probes only ask whether something
        // was drawn.
        EXPECT_EQ(At(s, int(l + 1), int((t + b) / 2)) != kBackground, true);
        EXPECT_EQ(At(s, int(r - 2), int((t + b) / 2)) != kBackground, true);
        EXPECT_EQ(At(s, int(l - 2), int((t + b) / 2)), kBackground);
        EXPECT_EQ(At(s, int(r + 2), int((t + b) / 2)), kBackground);
        EXPECT_EQ(At(s, midX, int(t - 2)), kBackground);
        EXPECT_EQ(At(s, midX, int(b + 2)), kBackground);
    }
    // A billboard needs a graph: -5, which the vertex lists take as no texture, is refused.
    EXPECT_EQ(DrawGraphBillboard(0, 0, 0, -5, 0), -1);
}

// The colours are split left and right here, because a graph split into top and bottom would look
// the same when mirrored. That is also why MakeTwoToneGraph does not serve.
TEST_F(PrimitivesTest, TurnedBillboardsAreMirrored) {
    Start();
    LookAtCamera();
    // Left half red, right half blue: a graph turned on its side.
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(8, 4, &image), 0);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 8; i++) {
            const uint32_t v = 0xFF000000u | (i < 4 ? 0xFF0000u : 0x0000FFu);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
        }
    const int graph = CreateGraphFromGraphImageDefault(&image);
    FreeGraphImage_NoLock(&image);
    float l = 0, t = 0, r = 0, b = 0;
    Project(-4, 0, 0, &l, &t);
    Project(4, 0, 0, &r, &b);
    // With turn 0 red stays on the left. With turn 1 the quad stays where it is and the colours
    // change sides.
    for (int turn : {0, 1}) {
        SCOPED_TRACE(turn);
        Clear();
        ASSERT_EQ(DrawGraphBillboardRotated(0, 0, 0, 1, 0, graph, 0, turn), 0);
        const std::vector<uint32_t> s = Screen();
        EXPECT_TRUE(Near(At(s, int(l + 3), int(t)), turn ? 0x0000FF : 0xFF0000));
        EXPECT_TRUE(Near(At(s, int(r - 3), int(t)), turn ? 0xFF0000 : 0x0000FF));
    }
}

// ---------------------------------------------------------------- the gauge

TEST_F(PrimitivesTest, TheGaugeSweepsClockwiseFromTwelve) {
    // The graph is one plain colour, so only the swept area can make a difference at the probes.
    Start();
    const int graph = MakeTwoToneGraph(40, 40, 0xFFFFFF, 0xFFFFFF);
    const int cx = 100, cy = 100;
    // Probes in the middle of each quarter: top-right, bottom-right, bottom-left, top-left.
    const std::pair<int, int> quarter[4] = {
        {cx + 8, cy - 8}, {cx + 8, cy + 8}, {cx - 8, cy + 8}, {cx - 8, cy - 8}};
    // The probes are numbered in the direction of the sweep. At 50 percent, 50 / 25 = 2, so
    // quarters 0 and 1 are white and the other two are background. At 0 nothing is drawn, yet the
    // call succeeds.
    for (int percent : {0, 25, 50, 75, 100}) {
        SCOPED_TRACE(percent);
        Clear();
        ASSERT_EQ(DrawRadialGauge(cx, cy, percent, graph), 0);
        const std::vector<uint32_t> s = Screen();
        for (int q = 0; q < 4; q++)
            EXPECT_TRUE(
                Near(At(s, quarter[q].first, quarter[q].second), q < percent / 25 ? 0xFFFFFF : kBackground))
                << q;
        // Only the graph's own square is drawn.
        EXPECT_EQ(At(s, cx + 22, cy - 22), kBackground);
    }
    Clear();
    // 12.5 percent is 45 degrees. The first probe lies about 14 degrees past twelve and is
    // covered, the second about 76 degrees and is not.
    ASSERT_EQ(DrawRadialGauge(cx, cy, 12.5, graph), 0);
    const std::vector<uint32_t> s = Screen();
    EXPECT_TRUE(Near(At(s, cx + 3, cy - 12), 0xFFFFFF));  // just past 12 o'clock
    EXPECT_EQ(At(s, cx + 12, cy - 3), kBackground);       // not yet near 3 o'clock
    EXPECT_EQ(DrawRadialGauge(cx, cy, 50, -1), -1);
}

// ---------------------------------------------------------------- Z-buffer shape writers

TEST_F(PrimitivesTest, ZWritersLeaveColoursAndSettingsAsTheyWere) {
    // The writers change drawing settings for their own work and must put them back. The test sets
    // values of its own first, draws a box to have colours to lose, and keeps the screen for
    // comparison.
    Start();
    const int graph = MakeTwoToneGraph(8, 8, 0xFF0000, 0x0000FF);
    ASSERT_EQ(SetBlendModeAndParam(1, 77), 0);
    ASSERT_EQ(SetZBufferWrite(0), 0);
    ASSERT_EQ(SetZBufferCompare(4), 0);
    ASSERT_EQ(SetDraw2DZ(0.25f), 0);
    ASSERT_EQ(DrawColorBox(0, 0, 30, 30, 0x123456, 1), 0);
    const std::vector<uint32_t> before = Screen();
    // A handle that names no graph is refused; everything else reports 0.
    const std::pair<int, std::function<int()>> writers[] = {
        {0, [&] { return WriteGraphShapeToZBuffer(2, 2, graph, 0); }},
        {-1, [&] { return WriteGraphShapeToZBuffer(2, 2, -1, 1); }},
        {0, [&] { return WriteMirrorGraphShapeToZBuffer(2, 2, graph, 1); }},
        {0, [&] { return WriteStretchGraphShapeToZBuffer(0, 0, 20, 20, graph, 0); }},
        {0, [&] { return WriteRotatedGraphShapeToZBuffer(10, 10, 1.0, 0.5, graph, 0, 1); }},
        {0, [&] { return WriteQuadGraphShapeToZBuffer(0, 0, 10, 0, 0, 10, 10, 10, graph, 1); }},
        {0, [&] { return WriteCircleToZBuffer(10, 10, 5, 1, 0); }},
        {0, [&] { return WriteCircleToZBuffer(10, 10, -5, 1, 1); }},
    };
    // The settings are checked after every writer, the refused one included, so a return on an
    // error must restore them too. The 0.25 is exact in binary, which allows comparing the float
    // with EXPECT_EQ.
    for (size_t i = 0; i < std::size(writers); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writers[i].second(), writers[i].first);
        const DrawSettings& ds = GetDrawSettings();
        EXPECT_EQ(ds.blendMode, 1);
        EXPECT_EQ(ds.blendParam, 77);
        EXPECT_EQ(ds.zWrite, 0);
        EXPECT_EQ(ds.zCompare, 4);
        EXPECT_EQ(ds.draw2DZ, 0.25f);
        EXPECT_EQ(Screen(), before);
    }
}

// ---------------------------------------------------------------- meshes

TEST_F(PrimitivesTest, SphereMeshNumberingPolesAndSeams) {
    // A sphere of d divisions has d strips of d + 1 vertices, each running from the top pole to
    // the bottom one. For d = 4 that is 4 * 5 = 20 vertices and 4 * 4 * 6 = 96 indices.
    MeshVertex* v = nullptr;
    uint16_t* idx = nullptr;
    int nv = 0, ni = 0;
    ASSERT_EQ(BuildSphereMesh(&v, &nv, &idx, &ni, 1, 2, 3, 2, 4, 0xABCDEF), 0);
    EXPECT_EQ(nv, 20);
    EXPECT_EQ(ni, 96);
    auto near3 = [](const MeshVertex& m, float x, float y, float z) {
        EXPECT_NEAR(m.x, x, 1e-5);
        EXPECT_NEAR(m.y, y, 1e-5);
        EXPECT_NEAR(m.z, z, 1e-5);
    };
    near3(v[0], 1, 4, 3);  // the top pole
    EXPECT_NEAR(v[0].ny, 1, 1e-6);
    near3(v[4], 1, 0, 3);  // the bottom pole
    near3(v[5 + 2], 1, 2, 5);
    // Vertex 7 is step 2 of strip 1: a quarter of the way round and halfway down, which gives u
    // 0.25 and v 0.5.
    EXPECT_NEAR(v[7].u, 0.25f, 1e-6);
    EXPECT_NEAR(v[7].v, 0.5f, 1e-6);
    EXPECT_NEAR(v[7].nz, 1, 1e-5);
    EXPECT_EQ(v[7].colour, 0xABCDEFu);
    EXPECT_EQ(std::vector<uint16_t>(idx, idx + 6), (std::vector<uint16_t>{0, 5, 1, 1, 5, 6}));
    // The fourth quad of the first row joins strip 3, starting at vertex 15, to strip 0 again. The
    // sphere closes by wrapping round, without a doubled strip at the seam.
    EXPECT_EQ(std::vector<uint16_t>(idx + 18, idx + 24), (std::vector<uint16_t>{15, 0, 16, 16, 0, 1}));
    FreeTracked(v);
    FreeTracked(idx);
    // The largest sphere whose numbers fit 16 bits, and the counts refused before any allocation.
    ASSERT_EQ(BuildSphereMesh(&v, &nv, &idx, &ni, 0, 0, 0, 1, 255, 0), 0);
    // 255 * 256 = 65280 vertices still fit 16-bit indices, while 256 divisions would need 256 *
    // 257 = 65792.
    EXPECT_EQ(nv, 65280);
    int maxIndex = 0;
    for (int i = 0; i < ni; i++) maxIndex = std::max<int>(maxIndex, idx[i]);
    EXPECT_EQ(maxIndex, nv - 1);
    FreeTracked(v);
    FreeTracked(idx);
    // Taken after everything is freed. The pointers still hold old addresses, so finding null
    // after a refusal shows that the builder wrote them.
    const int allocations = GetAllocCount();
    for (int d : {256, 0, -3}) {
        EXPECT_EQ(BuildSphereMesh(&v, &nv, &idx, &ni, 0, 0, 0, 1, d, 0), -1) << d;
        EXPECT_EQ(v, nullptr);
        EXPECT_EQ(idx, nullptr);
    }
    EXPECT_EQ(GetAllocCount(), allocations);
}

// Two stacks make 3 vertices on each of 3 segments, and the centre of the base is one more: 10.
// The side takes 2 * 3 * 6 = 36 indices and the base 3 * 3 = 9, together 45.
TEST_F(PrimitivesTest, ConeMeshNumberingBaseAndNormals) {
    MeshVertex* v = nullptr;
    uint16_t* idx = nullptr;
    int nv = 0, ni = 0;
    ASSERT_EQ(BuildConeMesh(&v, &nv, &idx, &ni, 0, 0, 0, 1, 4, 2, 3, 7), 0);
    EXPECT_EQ(nv, 10);
    EXPECT_EQ(ni, 45);
    // Height 4 is centred on the given point, so the apex is at y 2 and the rim at -2.
    EXPECT_NEAR(v[0].y, 2, 1e-6);  // the apex
    EXPECT_NEAR(v[2].x, 1, 1e-6);  // the rim of segment 0
    EXPECT_NEAR(v[2].y, -2, 1e-6);
    EXPECT_NEAR(v[0].nx, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(v[0].ny, std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(v[9].y, -2, 1e-6);
    EXPECT_EQ(v[9].ny, -1);
    // The base comes last, as a fan around its centre, vertex 9. The rim vertices are 2, 5 and 8,
    // and the last triangle goes back to 2.
    EXPECT_EQ(std::vector<uint16_t>(idx + 36, idx + 45), (std::vector<uint16_t>{9, 2, 5, 9, 5, 8, 9, 8, 2}));
    FreeTracked(v);
    FreeTracked(idx);
    // No stacks and no segments are refused, and so is a cone too large for 16-bit indices: 2 *
    // 32768 + 1 = 65537 vertices, one more than they can number.
    for (auto [stacks, segments] : {std::pair{0, 3}, {2, 0}, {1, 32768}}) {
        EXPECT_EQ(BuildConeMesh(&v, &nv, &idx, &ni, 0, 0, 0, 1, 4, stacks, segments, 7), -1);
        EXPECT_EQ(v, nullptr);
    }
}

}  // namespace

}  // namespace primitives_test
