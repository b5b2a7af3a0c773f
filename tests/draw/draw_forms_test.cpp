// Graphs drawn in every geometric form on the back buffer, each checked against a reference
// made in the test from the plain draw (reversed, cropped, stretched, tiled), the rectangles and
// corners the frame hands on, and the draw area put back after every part draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "draw/draw.h"
#include "draw/draw_frame.h"
#include "draw_test_fixture.h"
#include "graphics/draw_settings.h"
#include "platform/system/system.h"
#include "test_support.h"
#include "x11_window_dump.h"

namespace {

using drawtest::kBackground;
using Block = std::vector<uint32_t>;

// Pixel (x, y) of the test pictures: every pixel its own colour, none black (the key colour).
uint32_t PictureColour(int x, int y) {
    // The factor 7 is odd, so neither channel repeats within 256 columns or rows; a larger picture
    // would repeat colours. Pixel (2, 0) has red 15 and green 1, which gives 0x0F0180. The fixed
    // blue of 0x80 keeps the colour off black even where red or green wraps to 0.
    return uint32_t((x * 7 + 1) & 0xFF) << 16 | uint32_t((y * 7 + 1) & 0xFF) << 8 | 0x80;
}

// As a vector in the order left, top, right, bottom, a rectangle compares in one EXPECT_EQ and a
// failure prints all four numbers.
std::vector<int> Corners(const Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// The helpers work on the library's current state, so each test calls StartSoftware before it uses
// them. Most tests draw, then compare a block of pixels with a reference, and use the frame probe
// where the way a draw was handed on matters too.
class DrawFormsTest : public drawtest::DrawFrontTest {
  protected:
    // A w x h 24-bit picture written as a file and loaded as a graph, as a program loads one.
    static int LoadPicture(int w, int h) {
        // The name carries the size alone, so two pictures of one size write the same file with
        // the same content, while each call still returns the handle of its own load.
        const std::string name = "forms_" + std::to_string(w) + "x" + std::to_string(h) + ".bmp";
        qvtest::WriteBmp24(name, w, h, PictureColour);
        const int graph = LoadGraphFile(name.c_str(), 1);
        // A fatal ASSERT needs a function that returns void, so a failed load is recorded here and
        // the bad handle still goes back to the test.
        EXPECT_GE(graph, 0);
        return graph;
    }
    static void Clear() { FillTarget(-2, kBackground); }
    // The block as the plain draw at (x, y) leaves it, read back and then cleared away.
    static Block PlainDraw(int graph, int x, int y, int w, int h) {
        // The target is cleared on both sides of the draw: before, so that the block holds nothing
        // older, and after, so that a later form cannot pass on pixels the plain draw left behind.
        Clear();
        EXPECT_EQ(DrawGraphAt(x, y, graph, 1), 0);
        Block plain = Pixels(-2, x, y, w, h);
        Clear();
        return plain;
    }
    // Works on a copy, row by row: at width 2 the pixels a, b, c, d become b, a, d, c. The block's
    // size must be a multiple of w, or the last reversal would run past its end.
    static Block ReversedRows(const Block& p, int w) {
        Block out = p;
        for (size_t row = 0; row < p.size(); row += size_t(w))
            std::reverse(out.begin() + ptrdiff_t(row), out.begin() + ptrdiff_t(row) + w);
        return out;
    }
    // Compares the whole 320 x 240 back buffer, so it says something about a draw only if the
    // target held plain background before it.
    static bool TargetUntouched() {
        return Pixels(-2, 0, 0, 320, 240) == std::vector<uint32_t>(320 * 240, kBackground);
    }
    // Holds what the last draw left, so read it straight after the draw in question; a helper that
    // draws, such as PlainDraw, comes in between otherwise.
    static const drawframe::FrameProbe& Probe() { return drawframe::LastFrameProbe(); }
    // Copies just the first argCount entries. Float arguments sit among them as raw bits, so an
    // expected float goes through Bits first, and the comparison is then exact.
    static std::vector<int32_t> BackEndArgs() {
        return std::vector<int32_t>(Probe().args, Probe().args + Probe().argCount);
    }
    static int32_t Bits(float f) { return drawframe::FloatBits(f); }
    // Read before and after a draw, this shows whether a form that narrows the area for its own
    // use has put the caller's back.
    static std::vector<int> DrawArea() {
        Rect area{};
        GetDrawClipRect(&area);
        return Corners(area);
    }
};

// ---------------------------------------------------------------- stretched and mirrored

TEST_F(DrawFormsTest, MirroredDrawsAreThePlainDrawReversedRowByRow) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    const Block plain = PlainDraw(graph, 100, 50, 32, 32);
    const Block mirrored = ReversedRows(plain, 32);
    struct Case {
        const char* name;
        int (*draw)(int graph);
    };
    // All three cases must land on the same 32 x 32 block. The float case starts at (100.5, 50.25)
    // and still has to cover the pixels from (100, 50), and the stretched one mirrors because its
    // first x, 132, is greater than its second, 100.
    const Case cases[] = {
        {"int", [](int g) { return DrawGraphMirrored(100, 50, g, 1); }},
        {"float", [](int g) { return DrawGraphMirroredFloat(100.5f, 50.25f, g, 1); }},
        {"stretched, x corners exchanged", [](int g) { return DrawGraphStretched(132, 50, 100, 82, g, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ASSERT_EQ(c.draw(graph), 0);
        EXPECT_EQ(Pixels(-2, 100, 50, 32, 32), mirrored);
        // Columns 99 and 132 lie just outside the block, whose right edge is exclusive. They catch
        // a mirrored draw that spills a column over on either side.
        EXPECT_EQ(Pixels(-2, 99, 50, 1, 32), Block(32, kBackground));
        EXPECT_EQ(Pixels(-2, 132, 50, 1, 32), Block(32, kBackground));
    }
    // Upside down: the rows in reverse order.
    Clear();
    ASSERT_EQ(DrawGraphStretched(100, 82, 132, 50, graph, 1), 0);
    // Target row 0 must equal the plain draw's row 31, and target row 31 its row 0. Within a row
    // the pixels keep their order, since only the y corners were exchanged.
    for (int row = 0; row < 32; row++)
        ASSERT_EQ(Pixels(-2, 100, 50 + row, 32, 1),
                  Block(plain.begin() + (31 - row) * 32, plain.begin() + (32 - row) * 32))
            << row;
}

TEST_F(DrawFormsTest, StretchedDrawsScaleEveryPixel) {
    StartSoftware();
    const int graph = LoadPicture(16, 8);
    for (bool floats : {false, true}) {
        SCOPED_TRACE(floats ? "float" : "int");
        Clear();
        // The 16 x 8 picture goes onto 48 x 16 pixels, exactly 3 across and 2 down, so every
        // source pixel becomes a whole block and no rounding enters the reference.
        ASSERT_EQ(floats ? DrawGraphStretchedFloat(10, 20, 58, 36, graph, 1)
                         : DrawGraphStretched(10, 20, 58, 36, graph, 1),
                  0);
        // The scan starts two pixels before the destination and ends two after it, so its edges
        // are checked too. Pixel (13, 22), for one, must show source pixel (1, 1).
        for (int y = 18; y < 38; y++)
            for (int x = 8; x < 60; x++) {
                const bool inside = x >= 10 && x < 58 && y >= 20 && y < 36;
                ASSERT_EQ(Pixel(-2, x, y), inside ? PictureColour((x - 10) / 3, (y - 20) / 2) : kBackground)
                    << x << "," << y;
            }
    }
}

// The rectangle the frame builds on the software front buffer, and the corners handed on.
TEST_F(DrawFormsTest, StretchedAndMirroredRectanglesAndCorners) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    // The affected rectangle is built for the front buffer, so the target must be switched before
    // the probe has one to show.
    ASSERT_EQ(SetDrawTarget(-4), 0);
    ASSERT_EQ(DrawGraphMirrored(100, 50, graph, 1), 0);
    EXPECT_TRUE(Probe().rectBuilt);
    EXPECT_EQ(Corners(Probe().affected), (std::vector<int>{100, 50, 132, 82}));
    EXPECT_STREQ(Probe().backEnd, "SoftDrawStretchGraph");
    // A mirrored draw reaches the back end as a stretch with its x corners exchanged: the graph is
    // 32 wide, so 100 + 32 = 132 comes first and 100 third.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{132, 50, 100, 82, 1}));
    ASSERT_EQ(DrawGraphStretched(200, 10, 100, 60, graph, 1), 0);
    // The corners were given right to left, 200 before 100, yet the rectangle comes out in order,
    // with left below right.
    EXPECT_EQ(Corners(Probe().affected), (std::vector<int>{100, 10, 200, 60}));
    ASSERT_EQ(DrawGraphStretchedFloat(0.9f, 0.9f, 64.9f, 32.9f, graph, 1), 0);
    // The rectangle drops the fractions, 64.9 to 64 and 32.9 to 32, while the back end still gets
    // the floats unchanged, as the next check shows.
    EXPECT_EQ(Corners(Probe().affected), (std::vector<int>{0, 0, 64, 32}));
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{Bits(0.9f), Bits(0.9f), Bits(64.9f), Bits(32.9f), 0}));
    // On the back buffer nothing needs the rectangle: it is not built.
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawGraphMirrored(100, 50, graph, 1), 0);
    EXPECT_FALSE(Probe().rectBuilt);
}

// ---------------------------------------------------------------- part of a graph

TEST_F(DrawFormsTest, PartDrawsAreCropsOfThePlainDrawAndRestoreTheArea) {
    StartSoftware();
    const int graph = LoadPicture(64, 16);
    // An area unlike the full screen is chosen on purpose: a draw that reset the area to 320 x 240
    // instead of restoring it would otherwise pass.
    ASSERT_EQ(SetDrawClipRect(2, 3, 300, 200), 0);
    const std::vector<int> callersArea = DrawArea();
    // Drawn at x = 84, the graph's source column 16 lands on x = 100, where the part draw is to
    // put it. The crop takes columns 16 to 31 of each 64-pixel row.
    const Block plain = PlainDraw(graph, 84, 100, 64, 16);
    Block crop;
    for (int row = 0; row < 16; row++)
        crop.insert(crop.end(), plain.begin() + row * 64 + 16, plain.begin() + row * 64 + 32);

    ASSERT_EQ(DrawGraphPart(100, 100, 16, 0, 16, 16, graph, 1, 0), 0);
    // The part draw hands on the whole graph's origin, 100 - 16 = 84, and leaves it to the
    // narrowed draw area to cut out the part.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{84, 100, 1}));
    EXPECT_EQ(Pixels(-2, 100, 100, 16, 16), crop);
    // The whole graph would cover x = 84 to 147, so columns 99 and 116 stay background only if the
    // area really cut it on both sides.
    EXPECT_EQ(Pixels(-2, 99, 100, 1, 16), Block(16, kBackground));
    EXPECT_EQ(Pixels(-2, 116, 100, 1, 16), Block(16, kBackground));
    EXPECT_EQ(DrawArea(), callersArea);

    // Mirrored: the same crop reversed; source column 16 lands on x = 115.
    Clear();
    ASSERT_EQ(DrawGraphPart(100, 100, 16, 0, 16, 16, graph, 1, 1), 0);
    // Mirrored, the whole graph has to shift the other way: its left edge is 100 - (64 - 16 - 16)
    // = 68 and its right edge 68 + 64 = 132. Source column 16 then falls on 131 - 16 = 115.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{132, 100, 68, 116, 1}));
    EXPECT_EQ(Pixels(-2, 100, 100, 16, 16), ReversedRows(crop, 16));
    EXPECT_EQ(Pixel(-2, 115, 100), PictureColour(16, 0));
    EXPECT_EQ(Pixels(-2, 99, 100, 1, 16), Block(16, kBackground));
    EXPECT_EQ(DrawArea(), callersArea);

    // Refused draws leave the target and the caller's area as they were.
    const int gone = LoadPicture(8, 8);
    DeleteGraphHandle(gone, 0);
    Clear();
    struct Refused {
        const char* name;
        int result;
    };
    // The draws run while this array is being filled. The loop only looks at their results, and
    // the area and target checks after it cover all seven together.
    const Refused refused[] = {
        {"deleted, plain", DrawGraphPart(100, 100, 0, 0, 8, 8, gone, 1, 0)},
        {"deleted, mirrored", DrawGraphPart(100, 100, 0, 0, 8, 8, gone, 1, 1)},
        {"no width", DrawGraphPart(100, 100, 0, 0, 0, 8, graph, 1, 0)},
        {"negative height", DrawGraphPart(100, 100, 0, 0, 8, -1, graph, 1, 1)},
        {"stretched, deleted", DrawGraphPartStretched(0, 0, 64, 64, 0, 0, 16, 16, gone, 1)},
        {"stretched, no source width", DrawGraphPartStretched(0, 0, 64, 64, 0, 0, 0, 16, graph, 1)},
        {"stretched, negative source height", DrawGraphPartStretched(0, 0, 64, 64, 0, 0, 16, -4, graph, 1)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.result, -1);
    }
    EXPECT_EQ(DrawArea(), callersArea);
    EXPECT_TRUE(TargetUntouched());
    // A destination outside the area draws nothing, and the area comes back.
    ASSERT_EQ(DrawGraphPart(310, 220, 0, 0, 8, 8, graph, 1, 0), 0);
    // The destination (310, 220) lies beyond the caller's right edge 300 and bottom edge 200. That
    // counts as success with nothing drawn, unlike the refusals above, which return -1.
    EXPECT_TRUE(TargetUntouched());
    EXPECT_EQ(DrawArea(), callersArea);
}

TEST_F(DrawFormsTest, StretchedPartsScaleTheSourceRectangleOntoTheDestination) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    ASSERT_EQ(DrawGraphPartStretched(0, 0, 64, 64, 0, 0, 16, 16, graph, 1), 0);
    // The scale is 64 / 16 = 4, so the back end is given the whole 32 x 32 graph at 128 x 128, and
    // the draw area limits it to the 64 x 64 destination.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{0, 0, 128, 128, 1}));
    for (int y = 0; y < 70; y++)
        for (int x = 0; x < 70; x++)
            ASSERT_EQ(Pixel(-2, x, y), x < 64 && y < 64 ? PictureColour(x / 4, y / 4) : kBackground)
                << x << "," << y;
    // Reversed corners mirror the part within the same destination.
    Clear();
    // The 16 x 8 part from (8, 4) grows four times to 64 x 32. With x running from 164 down to
    // 100, screen column 163 shows source column 8 and column 100 shows source column 23.
    ASSERT_EQ(DrawGraphPartStretched(164, 10, 100, 42, 8, 4, 16, 8, graph, 1), 0);
    for (int y = 10; y < 42; y++)
        for (int x = 100; x < 164; x++)
            ASSERT_EQ(Pixel(-2, x, y), PictureColour(8 + (163 - x) / 4, 4 + (y - 10) / 4)) << x << "," << y;
    EXPECT_EQ(Pixel(-2, 99, 10), kBackground);
    EXPECT_EQ(Pixel(-2, 164, 10), kBackground);
    EXPECT_EQ(DrawArea(), (std::vector<int>{0, 0, 320, 240}));
}

TEST_F(DrawFormsTest, ABlendGraphServesOneDrawAndTheSelectionComesBack) {
    StartSoftware();
    const int graph = LoadPicture(8, 8);
    const int small = MakeDrawableGraph(4, 4);
    const int large = MakeDrawableGraph(8, 8);
    // This stands for a selection the caller made earlier. The border 10 and range 20 differ from
    // the 0 and 0 passed below, so a lost selection shows in all three fields.
    ASSERT_EQ(SelectBlendGraph(large, 10, 20), 0);
    // Too small for the graph: the draw is refused, and the call says so.
    EXPECT_EQ(DrawGraphWithBlendGraph(10, 10, graph, 1, small, 0, 0), -1);
    EXPECT_TRUE(TargetUntouched());
    // A reference to the live settings: the checks further down read the values as they are after
    // each later call.
    const DrawSettings& ds = GetDrawSettings();
    EXPECT_EQ(std::vector<int>({ds.blendGraph, ds.blendGraphBorder, ds.blendGraphRange}),
              std::vector<int>({large, 10, 20}));
    // Drawn as the graph selected by hand draws, and the selection is none again.
    ASSERT_EQ(FillGraphWithColor(large, 200, 200, 200, 255), 0);
    ASSERT_EQ(SelectBlendGraph(large, 100, 50), 0);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    const Block byHand = Pixels(-2, 10, 10, 8, 8);
    // The selection has to go before PlainDraw, or the blend graph would act on that draw too and
    // the next check would compare like with like.
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    // Guards the comparison below: if the blend graph had no visible effect, a call that ignored
    // it would match byHand just as well.
    ASSERT_NE(byHand, PlainDraw(graph, 10, 10, 8, 8)) << "the blend graph changes nothing";
    EXPECT_EQ(DrawGraphWithBlendGraph(10, 10, graph, 1, large, 100, 50), 0);
    EXPECT_EQ(Pixels(-2, 10, 10, 8, 8), byHand);
    // None was selected when the call was made, so none is what it must put back.
    EXPECT_EQ(ds.blendGraph, -1);
    // A deleted blend graph is refused before anything changes.
    ASSERT_EQ(SelectBlendGraph(large, 100, 50), 0);
    ASSERT_EQ(DeleteGraphHandle(small, 0), 0);
    Clear();
    EXPECT_EQ(DrawGraphWithBlendGraph(10, 10, graph, 1, small, 0, 0), -1);
    EXPECT_TRUE(TargetUntouched());
    EXPECT_EQ(std::vector<int>({ds.blendGraph, ds.blendGraphBorder, ds.blendGraphRange}),
              std::vector<int>({large, 100, 50}));
}

// ---------------------------------------------------------------- four corners and rotation

TEST_F(DrawFormsTest, AxisAlignedCornersAndUnturnedPivotsEqualThePlainDraw) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    const Block plain = PlainDraw(graph, 100, 50, 32, 32);
    struct Case {
        const char* name;
        int (*draw)(int graph);
        bool mirrored;
    };
    // Pivot (10, 10) placed on (110, 60) puts the graph's top left corner at (100, 50), the same
    // place as the plain draw. The turned case mirrors within that same square, not about the
    // pivot.
    const Case cases[] = {
        {"four corners", [](int g) { return DrawGraphFourCorners(100, 50, 132, 50, 132, 82, 100, 82, g, 1); },
         false},
        {"four corners, floats",
         [](int g) { return DrawGraphFourCornersFloat(100, 50, 132, 50, 132, 82, 100, 82, g, 1); }, false},
        {"pivot", [](int g) { return DrawGraphRotatedAboutPivot(110, 60, 10, 10, 1.0, 0.0, g, 1, 0); },
         false},
        {"pivot, floats",
         [](int g) { return DrawGraphRotatedAboutPivotFloat(110, 60, 10, 10, 1.0, 0.0, g, 1, 0); }, false},
        {"pivot, turned",
         [](int g) { return DrawGraphRotatedAboutPivot(110, 60, 10, 10, 1.0, 0.0, g, 1, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ASSERT_EQ(c.draw(graph), 0);
        EXPECT_EQ(Pixels(-2, 100, 50, 32, 32), c.mirrored ? ReversedRows(plain, 32) : plain);
        EXPECT_EQ(Pixels(-2, 100, 82, 32, 1), Block(32, kBackground));
        EXPECT_EQ(Pixels(-2, 132, 50, 1, 32), Block(32, kBackground));
    }
    // At angle 0 another scale stretches about the pivot, mirrored when turned.
    Clear();
    ASSERT_EQ(DrawGraphRotatedAboutPivot(100, 50, 16, 16, 2.0, 0.0, graph, 1, 1), 0);
    // At scale 2 the pivot (16, 16) is 32 pixels from every edge, so x spans 68 to 132 and y spans
    // 18 to 82. Turning exchanges the x corners, which is why 132 comes first.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{Bits(132), Bits(18), Bits(68), Bits(82), 0}));
    // In the mirrored stretch the picture's first column ends up at the right edge, 131, and its
    // last one at the left edge, 68.
    EXPECT_EQ(Pixel(-2, 131, 18), PictureColour(0, 0));
    EXPECT_EQ(Pixel(-2, 68, 81), PictureColour(31, 31));
}

TEST_F(DrawFormsTest, FourCornerRectanglesAndBackEndOrder) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    struct Case {
        const char* name;
        int x[4], y[4];
        std::vector<int> rect;
    };
    // The rectangle spans the smallest and largest corner on each axis, whatever order the corners
    // come in; the bow-tie therefore gives the same one as the plain box. In the negative case
    // right and bottom become 0 instead of -10 and -5.
    const Case cases[] = {
        {"axis aligned", {10, 50, 50, 10}, {10, 10, 40, 40}, {10, 10, 50, 40}},
        {"all negative: the far sides reach the origin",
         {-40, -10, -10, -40},
         {-30, -30, -5, -5},
         {-40, -30, 0, 0}},
        {"bow-tie", {10, 50, 10, 50}, {10, 10, 40, 40}, {10, 10, 50, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            DrawGraphFourCorners(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3], graph, 1),
            0);
        EXPECT_EQ(Corners(Probe().affected), c.rect);
        // The back end takes the corners row by row, so the third and fourth are exchanged on the
        // way: the caller goes round the shape, the back end wants top pair, then bottom pair.
        EXPECT_EQ(BackEndArgs(),
                  (std::vector<int32_t>{c.x[0], c.y[0], c.x[1], c.y[1], c.x[3], c.y[3], c.x[2], c.y[2]}));
    }
    ASSERT_EQ(DrawGraphFourCornersFloat(-0.5f, 10, 50, 10, 50, 40, 10, 40, graph, 1), 0);
    // The corner at -0.5 gives a left edge of 0 in the rectangle, while the argument checked next
    // keeps its fraction.
    EXPECT_EQ(Corners(Probe().affected), (std::vector<int>{0, 10, 50, 40}));
    EXPECT_EQ(Probe().args[0], Bits(-0.5f));
}

TEST_F(DrawFormsTest, RotatedRectanglesSpanTheTurnedCornersWithAMargin) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    struct Case {
        double scale, angle;
        std::vector<int> rect;
    };
    // Half the 32-pixel side is 16, yet the rectangle at scale 1 reaches 21 pixels out from (100,
    // 100). At scale 2 and a quarter turn, half the side is 32 and it reaches 38 to the left and
    // top, 37 to the right and bottom.
    for (const Case& c : {Case{1.0, 0.0, {79, 79, 121, 121}}, Case{2.0, 1.5707963, {62, 62, 137, 137}}}) {
        SCOPED_TRACE(c.angle);
        DrawGraphRotated(100, 100, c.scale, c.angle, graph, 1, 0);
        EXPECT_TRUE(Probe().rectBuilt);
        EXPECT_EQ(Corners(Probe().affected), c.rect);
        EXPECT_EQ(Probe().args[0], Bits(100));
    }
    // A pivot at the centre of an even graph turns it about its centre.
    DrawGraphRotatedAboutPivot(100, 100, 16, 16, 2.0, 0.7, graph, 1, 0);
    // The pivot is the graph's own centre, so the back end receives just the centre point (100,
    // 100), the same point the caller named.
    EXPECT_EQ(BackEndArgs(), (std::vector<int32_t>{Bits(100), Bits(100), 0}));
    // The part draw derives a graph for the rectangle and deletes it again.
    const int count = GetGraphCount();
    EXPECT_EQ(DrawGraphRotatedPart(50, 50, 4, 4, 8, 8, 1.0, 0.5, graph, 1, 0), 0);
    // An unchanged count shows that the derived graph is gone once the draw returns; the refused
    // draw below must not leave one behind either.
    EXPECT_EQ(GetGraphCount(), count);
    EXPECT_EQ(DrawGraphRotatedPart(50, 50, 4, 4, 8, 8, 1.0, 0.5, -1, 1, 0), -1);
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(DrawFormsTest, TurnedDrawsAtAngleZeroMatchThePlainDraw) {
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    const Block plain = PlainDraw(graph, 100, 50, 32, 32);
    Block crop;  // source (8, 4) to (24, 20), centred on (116, 66)
    for (int row = 4; row < 20; row++)
        crop.insert(crop.end(), plain.begin() + row * 32 + 8, plain.begin() + row * 32 + 24);
    struct Case {
        const char* name;
        int (*draw)(int graph);
        int x, y, w, h;
        Block expected;
    };
    // The 32 x 32 graph centred on (116, 66) starts at (100, 50), and the 16 x 16 part centred
    // there starts at (108, 58).
    const Case cases[] = {
        {"centre", [](int g) { return DrawGraphRotated(116, 66, 1.0, 0.0, g, 1, 0); }, 100, 50, 32, 32,
         plain},
        {"part", [](int g) { return DrawGraphRotatedPart(116, 66, 8, 4, 16, 16, 1.0, 0.0, g, 1, 0); }, 108,
         58, 16, 16, crop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        ASSERT_EQ(c.draw(graph), 0);
        EXPECT_EQ(Pixels(-2, c.x, c.y, c.w, c.h), c.expected);
        EXPECT_EQ(Pixels(-2, c.x - 1, c.y, 1, c.h), Block(size_t(c.h), kBackground));
        EXPECT_EQ(Pixels(-2, c.x, c.y + c.h, c.w, 1), Block(size_t(c.w), kBackground));
    }
}

// ---------------------------------------------------------------- chip maps and tiled fill

TEST_F(DrawFormsTest, ChipMapsEqualTheirChipsDrawnOneByOne) {
    StartSoftware();
    const int chips[3] = {LoadPicture(16, 16), LoadPicture(8, 8), LoadPicture(16, 8)};
    // Three rows of four, five entries apart; -1 and indexes outside the chip list leave
    // their cells untouched.
    const int map[15] = {0, 1, -1, 2, 77, 2, -1, 0, 3, 0, 1, -7, 0, 1, 1};
    // Four columns are drawn from rows that are five entries long, so the fifth entry of each row,
    // such as the 0 at index 9, must not appear. The 3 at index 8 is the first index past the chip
    // list.
    ASSERT_EQ(DrawChipMap(20, 30, 4, 3, map, 5, 3, chips, 1), 0);
    const Block drawn = Pixels(-2, 0, 0, 320, 240);
    Clear();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) {
            // The step between rows is the pitch of 5, not the 4 columns drawn. Cells lie 16
            // pixels apart even where a smaller chip leaves part of its cell bare.
            const int v = map[r * 5 + c];
            if (v >= 0 && v < 3) {
                ASSERT_EQ(DrawGraphAt(20 + c * 16, 30 + r * 16, chips[v], 1), 0);
            }
        }
    EXPECT_EQ(Pixels(-2, 0, 0, 320, 240), drawn);

    // Every chip must be a live graph: one gone refuses the whole map.
    const int withGone[3] = {chips[0], chips[1], LoadPicture(4, 4)};
    DeleteGraphHandle(withGone[2], 0);
    Clear();
    EXPECT_EQ(DrawChipMap(20, 30, 4, 3, map, 5, 3, withGone, 1), -1);
    EXPECT_EQ(DrawChipMap(20, 30, 4, 3, map, 5, 0, chips, 1), -1);
    EXPECT_TRUE(TargetUntouched());
}

TEST_F(DrawFormsTest, MapRegionsClampTheirWindowToTheMap) {
    StartSoftware();
    const int chips[2] = {LoadPicture(16, 16), LoadPicture(8, 16)};
    std::vector<int> map(20 * 3);
    // Gives -1, 0, 1 in turn, so the map holds empty cells as well as both chips.
    for (size_t i = 0; i < map.size(); i++) map[i] = int(i % 3) - 1;
    ASSERT_EQ(SetDrawTarget(-4), 0);
    struct Case {
        int startX, countX, screenX;
        std::vector<int32_t> args;  // x, y, columns, rows, pitch, chips
        std::vector<int> rect;
    };
    // Starting at -2, two of the ten columns fall off the map: 8 remain, and x moves by 2 * 16 to
    // 132. Starting at 15, only 5 of the 20 columns are left. Rows 1 to 5 shrink to rows 1 and 2,
    // so the bottom is 40 + 32 = 72.
    const Case cases[] = {
        {-2, 10, 100, {132, 40, 8, 2, 20, 2}, {132, 40, 260, 72}},
        {15, 10, 100, {100, 40, 5, 2, 20, 2}, {100, 40, 180, 72}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startX);
        ASSERT_EQ(DrawChipMapRegion(20, 3, map.data(), 2, chips, 1, c.startX, 1, c.countX, 5, c.screenX, 40),
                  0);
        EXPECT_EQ(BackEndArgs(), c.args);
        EXPECT_EQ(Corners(Probe().affected), c.rect);
    }
    // The window on the back buffer equals the map drawn from that cell on.
    ASSERT_EQ(SetDrawTarget(-2), 0);
    Clear();
    ASSERT_EQ(DrawChipMapRegion(20, 3, map.data(), 2, chips, 1, -2, 1, 10, 5, 100, 40), 0);
    const Block region = Pixels(-2, 0, 0, 320, 240);
    Clear();
    // Entry 20 is the first cell of row 1, and (132, 40) is where the clamped window begins, so
    // this draws the same 8 x 2 cells directly.
    ASSERT_EQ(DrawChipMap(132, 40, 8, 2, map.data() + 20, 20, 2, chips, 1), 0);
    EXPECT_EQ(Pixels(-2, 0, 0, 320, 240), region);
}

TEST_F(DrawFormsTest, TiledFillsAtAngleZeroTileTheRectangleAboutItsCentre) {
    StartSoftware();
    const int graph = LoadPicture(32, 16);
    struct Case {
        int x1, y1, x2, y2, offsetX, offsetY;
    };
    // The second case gives the corners in reverse with a negative offset, and the third shifts by
    // more than one tile: -40 across a 32-pixel graph counts as -8.
    for (const Case& c :
         {Case{10, 20, 150, 90, 0, 0}, Case{150, 90, 10, 20, 5, -7}, Case{0, 0, 320, 240, -40, 3}}) {
        SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.offsetX));
        Clear();
        ASSERT_EQ(FillRectWithTiledGraph(c.x1, c.y1, c.x2, c.y2, c.offsetX, c.offsetY, 1.0, 0.0, graph, 1),
                  0);
        const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
        const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
        const int cx = (right - left) / 2 + left, cy = (bottom - top) / 2 + top;
        // The % operator keeps the sign of its left side, so left of the centre it would give
        // negative columns. In the first case x = 10 gives 10 - 80 + 16 = -54, which this turns
        // into column 10.
        auto mod = [](int a, int m) { return ((a % m) + m) % m; };
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) {
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                // The graph's centre sits on the rectangle's, moved by the offset.
                const uint32_t expected = inside ? PictureColour(mod(x - cx + 16 + c.offsetX % 32, 32),
                                                                 mod(y - cy + 8 + c.offsetY % 16, 16))
                                                 : kBackground;
                ASSERT_EQ(Pixel(-2, x, y), expected) << x << "," << y;
            }
        EXPECT_EQ(DrawArea(), (std::vector<int>{0, 0, 320, 240}));
    }
}

TEST_F(DrawFormsTest, TiledFillsRefuseScalesThatCountNoTiles) {
    StartSoftware();
    const int graph = LoadPicture(32, 16);
    ASSERT_EQ(SetDrawClipRect(5, 5, 300, 200), 0);
    // NaN is tried apart from zero and the negative scale because every ordered comparison with it
    // is false: a plain test for scale <= 0 would let it through.
    for (double scale : {0.0, -1.5, std::nan("")}) {
        SCOPED_TRACE(scale);
        EXPECT_EQ(FillRectWithTiledGraph(10, 10, 100, 100, 0, 0, scale, 0.3, graph, 1), -1);
    }
    EXPECT_EQ(FillRectWithTiledGraph(10, 10, 100, 100, 0, 0, 1.0, 0.3, -1, 1), -1);
    EXPECT_TRUE(TargetUntouched());
    EXPECT_EQ(DrawArea(), (std::vector<int>{5, 5, 300, 200}));
    // The front buffer's rectangle keeps the caller's corner order.
    ASSERT_EQ(SetDrawTarget(-4), 0);
    ASSERT_EQ(FillRectWithTiledGraph(100, 90, 10, 20, 0, 0, 1.5, 0.3, graph, 1), 0);
    // Unlike a stretched draw, whose rectangle is put in order, this one keeps left 100 above
    // right 10.
    EXPECT_EQ(Corners(Probe().affected), (std::vector<int>{100, 90, 10, 20}));
}

// ---------------------------------------------------------------- every form's refusals

TEST_F(DrawFormsTest, EveryFormRefusesABadGraphAndDrawsNothingWhileSuspended) {
    StartSoftware();
    const int graph = LoadPicture(8, 8);
    const int gone = LoadPicture(8, 8);
    DeleteGraphHandle(gone, 0);
    struct Form {
        const char* name;
        int (*draw)(int graph);
    };
    // Static, so that the chip map's lambda can use it without a capture; a lambda with captures
    // would not convert to the plain function pointer in Form.
    static const int map[1] = {0};
    const Form forms[] = {
        {"stretched", [](int g) { return DrawGraphStretched(0, 0, 20, 20, g, 1); }},
        {"stretched float", [](int g) { return DrawGraphStretchedFloat(0, 0, 20, 20, g, 1); }},
        {"mirrored", [](int g) { return DrawGraphMirrored(0, 0, g, 1); }},
        {"mirrored float", [](int g) { return DrawGraphMirroredFloat(0, 0, g, 1); }},
        {"four corners", [](int g) { return DrawGraphFourCorners(0, 0, 9, 0, 9, 9, 0, 9, g, 1); }},
        {"four corners float", [](int g) { return DrawGraphFourCornersFloat(0, 0, 9, 0, 9, 9, 0, 9, g, 1); }},
        {"rotated", [](int g) { return DrawGraphRotated(10, 10, 1.0, 0.5, g, 1, 0); }},
        {"chip map", [](int g) { return DrawChipMap(0, 0, 1, 1, map, 1, 1, &g, 1); }},
        {"tiled fill", [](int g) { return FillRectWithTiledGraph(0, 0, 20, 20, 0, 0, 1.0, 0.0, g, 1); }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.draw(gone), -1);
        EXPECT_EQ(f.draw(-1), -1);
    }
    EXPECT_TRUE(TargetUntouched());
    ASSERT_EQ(SetDrawClipRect(5, 5, 5, 9), 0);  // no pixel in the area
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // The mirrored forms test the handle before anything else.
        EXPECT_EQ(f.draw(gone), std::string(f.name).find("mirrored") == 0 ? -1 : 0);
        EXPECT_EQ(f.draw(graph), 0);
    }
    EXPECT_TRUE(TargetUntouched());
}

// ---------------------------------------------------------------- on a real X server

class DrawFormsDesktopX11Test : public DrawFormsTest {
  protected:
    void SetUp() override {
        // The skip leaves SetUp at once, so the base fixture's set-up does not run without the
        // variable.
        if (!std::getenv("QV_DESKTOP_X11_TEST")) GTEST_SKIP() << "runs on a real X server only";
        DrawFormsTest::SetUp();
    }
};

// Each form drawn on the back buffer shows in the window after the flip as its reference,
// built here from the picture itself: reversed rows, a crop, the picture, the chips one by one
// and a tiling about the rectangle's centre.
TEST_F(DrawFormsDesktopX11Test, EveryFormShowsInTheWindowAsItsReference) {
    // One constant serves both the window and the dump, which is given this title to take the
    // picture from.
    constexpr char kTitle[] = "QvDrawFormsDesktopX11";
    UseWindowedMode(1);
    SetMainWindowTitle(kTitle);
    StartSoftware();
    const int graph = LoadPicture(32, 32);
    const int chips[2] = {graph, LoadPicture(16, 16)};
    const int map[4] = {1, -1, 0, 1};
    ASSERT_EQ(DrawGraphMirrored(10, 10, graph, 1), 0);
    ASSERT_EQ(DrawGraphPart(60, 10, 8, 4, 16, 16, graph, 1, 0), 0);
    ASSERT_EQ(DrawGraphFourCorners(100, 10, 132, 10, 132, 42, 100, 42, graph, 1), 0);
    ASSERT_EQ(DrawGraphRotatedAboutPivot(150, 10, 0, 0, 1.0, 0.0, graph, 1, 0), 0);
    ASSERT_EQ(DrawChipMap(200, 10, 2, 2, map, 2, 2, chips, 1), 0);
    ASSERT_EQ(FillRectWithTiledGraph(10, 100, 170, 200, 3, 5, 1.0, 0.0, graph, 1), 0);

    // Starting from background everywhere means the pixels between the forms are compared as well,
    // so a stray pixel counts as wrong.
    std::vector<uint32_t> expected(320 * 240, kBackground);
    auto put = [&](int x, int y, uint32_t v) { expected[size_t(y) * 320 + size_t(x)] = v; };
    for (int j = 0; j < 32; j++)
        for (int i = 0; i < 32; i++) {
            put(10 + i, 10 + j, PictureColour(31 - i, j));
            put(100 + i, 10 + j, PictureColour(i, j));
            put(150 + i, 10 + j, PictureColour(i, j));
        }
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) put(60 + i, 10 + j, PictureColour(8 + i, 4 + j));
    for (int cell = 0; cell < 4; cell++) {
        // An empty cell gets size 0 and its loops do not run. The 16-pixel chip fills only the top
        // left of its 32-pixel cell.
        const int size = map[cell] == 0 ? 32 : map[cell] == 1 ? 16 : 0;
        for (int j = 0; j < size; j++)
            for (int i = 0; i < size; i++)
                put(200 + (cell % 2) * 32 + i, 10 + (cell / 2) * 32 + j, PictureColour(i, j));
    }
    // The rectangle's centre is (90, 150) and the graph's (16, 16), with the offset (3, 5) added.
    // At x = 10 that is 10 - 90 + 19 = -61, so the fill starts with source column 3.
    for (int y = 100; y < 200; y++)
        for (int x = 10; x < 170; x++)
            put(x, y, PictureColour(((x - 90 + 16 + 3) % 32 + 32) % 32, ((y - 150 + 16 + 5) % 32 + 32) % 32));

    x11dump::Screenshot shot;
    ASSERT_TRUE(x11dump::PresentAndTakeWindowDump(kTitle, "draw_forms_x11.xwd", shot));
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    int wrong = 0;
    // Mismatches are counted rather than asserted one by one, so a shifted picture fails with one
    // number and not with thousands of messages.
    for (size_t p = 0; p < expected.size(); p++) wrong += shot.pixels[p] != expected[p];
    EXPECT_EQ(wrong, 0);
}

}  // namespace
