// Texture graphs drawn onto four corners, as chip maps and as tiled fills, as a program meets
// them: each frame read back from the back buffer and held against the same frame drawn on the
// 2D road, or against where the pictures must land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "QvLib.h"
#include "graph3d_frames.h"

namespace graph3d_corners_test {
namespace {

using graph3dframes::DrawCase;
using graph3dframes::Frame;
using graph3dframes::MakeGraph;

class Graph3DCornersTest : public graph3dframes::FrameTest {};

// The other picture of a pair: every channel moved, none black.
uint32_t OtherPattern(int x, int y) {
    return graph3dframes::Pattern(x + 11, y + 5) ^ 0x202020;
}

// ---------------------------------------------------------------- four corners

// The public order of corners is clockwise: top-left, top-right, bottom-right, bottom-left.
std::function<void(int)> Corners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                 int method = 0) {
    return [=](int g) {
        SetFourCornerDrawMethod3D(method);
        EXPECT_EQ(DrawGraphFourCorners(x1, y1, x2, y2, x3, y3, x4, y4, g, 0), 0);
        SetFourCornerDrawMethod3D(0);
    };
}

// The draw given a 300 x 200 coded picture held in textures of at most 128 pixels a side, so
// that it is drawn in six pieces (one on the 2D road).
std::function<void(int)> InPieces(std::function<void(int)> draw) {
    return [draw](int) {
        SetTextureEdgeSize3D(128);
        const int graph = MakeGraph(300, 200, graph3dframes::Coded);
        SetTextureEdgeSize3D(0);
        draw(graph);
        DeleteGraphHandleNoLog(graph);
    };
}

// Coverage agrees within a pixel at the edges, and each pixel shows the texel the 2D road shows
// or its neighbour, except where the device maps the picture otherwise by design: bilinearly
// onto a trapezoid, or linearly across the anti-diagonal inside a piece of a divided picture.
TEST_F(Graph3DCornersTest, FourCornerPicturesMatchTheTwoDimensionalRoadWithinAPixelAtTheEdges) {
    using graph3dframes::Coded;
    struct Case {
        DrawCase draw;
        int reach;  // texels a pixel spans; 0 where the maps differ
    };
    const std::vector<Case> cases = {
        {{"upright rectangle", 33, 17, Corners(10, 10, 76, 10, 76, 44, 10, 44), Coded}, 1},
        {{"turned square", 64, 64, Corners(250, 180, 310, 215, 275, 275, 215, 240), Coded}, 1},
        {{"turned square, subdivided", 64, 64, Corners(250, 180, 310, 215, 275, 275, 215, 240, 1), Coded}, 1},
        {{"trapezoid", 64, 64, Corners(100, 300, 200, 300, 175, 400, 125, 400), Coded}, 0},
        {{"trapezoid, subdivided", 64, 64, Corners(100, 300, 200, 300, 175, 400, 125, 400, 1), Coded}, 1},
        {{"mirrored rectangle", 33, 17, Corners(300, 100, 100, 100, 100, 250, 300, 250), Coded}, 1},
        {{"mirrored parallelogram", 33, 17, Corners(300, 100, 100, 120, 120, 260, 320, 240), Coded}, 1},
        {{"mirrored trapezoid, subdivided", 40, 30, Corners(300, 300, 100, 300, 150, 420, 250, 420, 1),
          Coded},
         1},
        {{"turned square partly outside", 64, 64, Corners(760, 560, 820, 595, 785, 655, 725, 620), Coded}, 1},
        {{"float corners", 64, 64,
          [](int g) {
              EXPECT_EQ(DrawGraphFourCornersFloat(250.25f, 180.5f, 310.25f, 215.5f, 275.25f, 275.5f, 215.25f,
                                                  240.5f, g, 0),
                        0);
          },
          Coded},
         1},
        // Pieces of a divided picture must meet without a seam.
        {{"many pieces, turned", 1, 1, InPieces(Corners(100, 100, 400, 180, 330, 420, 30, 340)), Coded}, 1},
        {{"many pieces, shrunk and partly outside", 1000, 700,
          Corners(-100, 50, 700, 150, 600, 590, -200, 490), Coded},
         2},
        {{"many pieces, trapezoid", 1, 1, InPieces(Corners(100, 100, 500, 100, 400, 400, 200, 400)), Coded},
         0},
        {{"many pieces, trapezoid subdivided", 1, 1,
          InPieces(Corners(100, 100, 500, 100, 400, 400, 200, 400, 1)), Coded},
         0},
    };
    std::vector<DrawCase> draws;
    for (const Case& c : cases) draws.push_back(c.draw);
    const std::vector<Frame> softFrames = DrawOn(false, draws), texFrames = DrawOn(true, draws);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].draw.name);
        EXPECT_GT(texFrames[i].DrawnCount(), 100);
        std::string first;
        EXPECT_EQ(FarCoverage(softFrames[i], texFrames[i], &first), 0) << "first at " << first;
        if (cases[i].reach) {
            EXPECT_EQ(FarTexels(softFrames[i], texFrames[i], &first, cases[i].reach), 0)
                << "first at " << first;
        }
    }
}

// A trapezoid is mapped bilinearly (the middle of its middle row shows the picture's middle
// column); the subdividing method maps two triangles, as the 2D road does, which puts column
// 24 of 64 there.
TEST_F(Graph3DCornersTest, TrapezoidIsBilinearUnlessSubdivided) {
    auto columnsAndRows = [](int x, int y) {
        return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8;
    };
    struct Probe {
        bool texture;
        int method;
        int column;
    };
    for (const Probe& p : {Probe{true, 0, 32}, Probe{true, 1, 24}, Probe{false, 0, 24}}) {
        SCOPED_TRACE(std::string(p.texture ? "texture road" : "2D road") + (p.method ? ", subdivided" : ""));
        Start(p.texture);
        const int graph = MakeGraph(64, 64, columnsAndRows);
        SetFourCornerDrawMethod3D(p.method);
        EXPECT_EQ(DrawGraphFourCorners(100, 100, 200, 100, 175, 200, 125, 200, graph, 0), 0);
        const Frame f = Read();
        Finish();
        const uint32_t middle = f.At(150, 150);
        EXPECT_NEAR(int(middle >> 16 & 0xFF) / 4, p.column, 1);
        EXPECT_NEAR(int(middle >> 8 & 0xFF) / 4, 32, 1);
    }
}

// An upright rectangle of int corners is the stretched draw, pixel for pixel; float corners are
// drawn without the half-pixel shift, so they may take the neighbouring texel.
TEST_F(Graph3DCornersTest, UprightRectangleIsTheStretchedDraw) {
    Start(true);
    const int graph = MakeGraph(33, 17);
    ASSERT_EQ(DrawGraphStretched(10, 10, 76, 44, graph, 0), 0);
    const Frame stretched = Read();
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphFourCorners(10, 10, 76, 10, 76, 44, 10, 44, graph, 0), 0);
    const Frame corners = Read();
    ClearDrawTargetImage();
    ASSERT_EQ(DrawGraphFourCornersFloat(10, 10, 76, 10, 76, 44, 10, 44, graph, 0), 0);
    const Frame floats = Read();
    Finish();
    std::string first;
    EXPECT_EQ(Differences(stretched, corners, 0, &first), 0) << "first at " << first;
    EXPECT_EQ(FarPixels(stretched, floats, &first), 0) << "first at " << first;
    EXPECT_EQ(floats.DrawnCount(), 66 * 34);
}

// Parts of a graph, at their size, mirrored and stretched, show the 2D road's pixels.
TEST_F(Graph3DCornersTest, GraphPartsShowTheTwoDimensionalRoadsPixels) {
    const std::vector<DrawCase> cases = {
        {"part", 33, 17, [](int g) { EXPECT_EQ(DrawGraphPart(50, 60, 5, 3, 20, 10, g, 0, 0), 0); }},
        {"part mirrored", 33, 17, [](int g) { EXPECT_EQ(DrawGraphPart(50, 60, 5, 3, 20, 10, g, 0, 1), 0); }},
        {"part partly outside", 33, 17,
         [](int g) { EXPECT_EQ(DrawGraphPart(790, -4, 5, 3, 20, 10, g, 0, 0), 0); }},
        {"part stretched", 33, 17,
         [](int g) { EXPECT_EQ(DrawGraphPartStretched(100, 100, 180, 140, 5, 3, 20, 10, g, 0), 0); }},
        {"part stretched and mirrored", 33, 17,
         [](int g) { EXPECT_EQ(DrawGraphPartStretched(180, 100, 100, 140, 5, 3, 20, 10, g, 0), 0); }},
    };
    const std::vector<Frame> softFrames = DrawOn(false, cases), texFrames = DrawOn(true, cases);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_GT(texFrames[i].DrawnCount(), 0);
        std::string first;
        EXPECT_EQ(Differences(softFrames[i], texFrames[i], 0, &first), 0) << "first at " << first;
    }
}

// ---------------------------------------------------------------- chip maps

std::function<void(int)> ChipMap(std::vector<int> map, int x, int y, int columns, int rows, int pitch) {
    return [=](int g) {
        const int chips[2] = {g, MakeGraph(32, 32, OtherPattern)};
        EXPECT_EQ(DrawChipMap(x, y, columns, rows, map.data(), pitch, 2, chips, 0), 0);
    };
}

// The cells land where the 2D road puts them; empty cells, cells below -1 and cells past the
// list of chips leave their place untouched, and a pitch wider than the columns skips the rest
// of each row.
TEST_F(Graph3DCornersTest, ChipMapsShowTheTwoDimensionalRoadsPixels) {
    // Where each cell's top-left pixel lands and what it must show: 0 and 1 the chips, -1 nothing.
    struct Expected {
        int x, y, chip;
    };
    struct Case {
        DrawCase draw;
        std::vector<Expected> cells;
    };
    const std::vector<Case> cases = {
        {{"3 x 2 map", 32, 32, ChipMap({0, -1, 1, 1, 0, -1}, 100, 50, 3, 2, 3)},
         {{100, 50, 0}, {132, 50, -1}, {164, 50, 1}, {100, 82, 1}, {132, 82, 0}, {164, 82, -1}}},
        {{"cells outside the list, wide pitch", 32, 32, ChipMap({0, -2, 9, 0, 2, 1, 0, 0}, 10, 10, 2, 2, 4)},
         {{10, 10, 0}, {42, 10, -1}, {74, 10, -1}, {10, 42, -1}, {42, 42, 1}, {74, 42, -1}}},
        {{"region partly before the map", 32, 32,
          [](int g) {
              const int chips[2] = {g, MakeGraph(32, 32, OtherPattern)};
              const int map[6] = {0, 1, 1, 1, 0, 0};
              EXPECT_EQ(DrawChipMapRegion(3, 2, map, 2, chips, 0, -1, 0, 3, 2, 200, 200), 0);
          }},
         {{200, 200, -1}, {232, 200, 0}, {264, 200, 1}, {232, 232, 1}, {264, 232, 0}}},
    };
    std::vector<DrawCase> draws;
    for (const Case& c : cases) draws.push_back(c.draw);
    const std::vector<Frame> softFrames = DrawOn(false, draws), texFrames = DrawOn(true, draws);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].draw.name);
        std::string first;
        EXPECT_EQ(Differences(softFrames[i], texFrames[i], 0, &first), 0) << "first at " << first;
        for (const Expected& e : cases[i].cells) {
            SCOPED_TRACE(testing::Message() << "cell at (" << e.x << ", " << e.y << ")");
            const Frame& f = texFrames[i];
            if (e.chip < 0) {
                EXPECT_EQ(f.At(e.x + 16, e.y + 16), 0u);
                continue;
            }
            const auto pixel = e.chip == 0 ? graph3dframes::Pattern : OtherPattern;
            EXPECT_EQ(f.At(e.x, e.y), pixel(0, 0) & 0xFFFFFF);
            EXPECT_EQ(f.At(e.x + 31, e.y + 31), pixel(31, 31) & 0xFFFFFF);
        }
    }
}

// ---------------------------------------------------------------- tiled fills

// A 32 x 32 picture of four single-coloured quarters.
uint32_t Quarters(int x, int y) {
    static const uint32_t kColours[4] = {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C0C0};
    return kColours[(x >= 16) + 2 * (y >= 16)];
}

// The rectangle (0, 0)-(100, 100) tiled upright at scale 1 takes a lattice of 7 x 7 tiles
// whose origin lies at (-62, -62), moved by the shift's remainder: tiles start at 2 - shift
// (modulo 32) on each axis. Nothing lands outside the rectangle, and the draw area is the
// caller's again afterwards.
TEST_F(Graph3DCornersTest, UprightTiledFillLaysTheLatticeOfTheExample) {
    struct Shift {
        int x, y;
    };
    for (const bool texture : {true, false}) {
        Start(texture);
        SCOPED_TRACE(texture ? "texture road" : "2D road");
        const int graph = MakeGraph(32, 32, Quarters);
        for (const Shift s : {Shift{0, 0}, Shift{-5, 0}, Shift{37, -40}}) {
            SCOPED_TRACE(testing::Message() << "shift " << s.x << ", " << s.y);
            ClearDrawTargetImage();
            EXPECT_EQ(FillRectWithTiledGraph(0, 0, 100, 100, s.x, s.y, 1.0, 0.0, graph, 0), 0);
            const Frame f = Read();
            const int startX = 2 - s.x % 32, startY = 2 - s.y % 32;
            int wrong = 0;
            for (int y = 0; y < 110; ++y)
                for (int x = 0; x < 110; ++x) {
                    const int lx = ((x - startX) % 32 + 32) % 32, ly = ((y - startY) % 32 + 32) % 32;
                    // Pixels beside a quarter's edge may take the neighbouring texel.
                    if (x < 100 && y < 100 &&
                        (lx % 16 == 0 || lx % 16 == 15 || ly % 16 == 0 || ly % 16 == 15))
                        continue;
                    const uint32_t expected = x < 100 && y < 100 ? Quarters(lx, ly) & 0xFFFFFF : 0;
                    if (f.At(x, y) != expected && !wrong++)
                        ADD_FAILURE()
                            << "(" << x << ", " << y << ") " << std::hex << f.At(x, y) << " not " << expected;
                }
            EXPECT_EQ(wrong, 0);
        }
        // The whole target is the draw area again.
        ClearDrawTargetImage();
        EXPECT_EQ(DrawGraphAt(700, 500, graph, 0), 0);
        EXPECT_EQ(Read().At(700 + 20, 500 + 20), Quarters(20, 20) & 0xFFFFFF);
        Finish();
    }
}

// A turned lattice covers its rectangle whole, and nothing beyond it; each pixel shows the 2D
// road's texel within a pixel's worth (that road lays each tile at corners cut to whole pixels).
TEST_F(Graph3DCornersTest, TurnedTiledFillsCoverTheRectangleAndMatchTheTwoDimensionalRoad) {
    using graph3dframes::Coded;
    struct Case {
        const char* name;
        int width, height;
        int x1, y1, x2, y2, ox, oy;
        double scale, angle;
        int reach;  // texels within a pixel and a half
    };
    const std::vector<Case> cases = {
        {"turned, enlarged", 32, 32, 50, 40, 420, 300, 7, -3, 1.5, 0.5, 1},
        {"turned back, shrunk, corners reversed", 32, 32, 600, 500, 300, 200, -9, 14, 0.5, -1.0, 3},
        {"a quarter turn, 33 x 17", 33, 17, 100, 100, 300, 260, 0, 0, 1.0, 1.5707963267948966, 2},
    };
    std::vector<DrawCase> draws;
    for (const Case& c : cases)
        draws.push_back(
            {c.name, c.width, c.height,
             [c](int g) {
                 EXPECT_EQ(FillRectWithTiledGraph(c.x1, c.y1, c.x2, c.y2, c.ox, c.oy, c.scale, c.angle, g, 0),
                           0);
             },
             Coded});
    const std::vector<Frame> softFrames = DrawOn(false, draws), texFrames = DrawOn(true, draws);
    ASSERT_EQ(texFrames.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Frame& tex = texFrames[i];
        const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
        const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
        int wrong = 0;
        for (int y = 0; y < tex.height; ++y)
            for (int x = 0; x < tex.width; ++x) {
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                if (tex.Drawn(x, y) != inside && !wrong++)
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << (inside ? "left out" : "drawn");
            }
        EXPECT_EQ(wrong, 0);
        std::string first;
        EXPECT_EQ(FarTexels(softFrames[i], tex, &first, c.reach, c.width, c.height), 0)
            << "first at " << first;
    }
}

// Fills with no tiles to lay, or tiles far below a pixel, leave the target as it was and the
// draw area the caller's.
TEST_F(Graph3DCornersTest, TiledFillsWithoutATileSizeDrawNothing) {
    Start(true);
    const int graph = MakeGraph(32, 32, Quarters);
    struct Fill {
        const char* name;
        int x2, y2;
        double scale;
    };
    for (const Fill& f :
         {Fill{"scale 0", 300, 300, 0.0}, Fill{"negative scale", 300, 300, -2.0},
          Fill{"scale not a number", 300, 300, std::nan("")}, Fill{"tiles far below a pixel", 300, 300, 1e-9},
          Fill{"a rectangle of no width", 100, 300, 1.0}}) {
        SCOPED_TRACE(f.name);
        ClearDrawTargetImage();
        FillRectWithTiledGraph(100, 100, f.x2, f.y2, 0, 0, f.scale, 0.3, graph, 0);
        EXPECT_EQ(Read().DrawnCount(), 0);
        EXPECT_EQ(DrawGraphAt(700, 500, graph, 0), 0);
        EXPECT_EQ(Read().At(700 + 20, 500 + 20), Quarters(20, 20) & 0xFFFFFF);
    }
    Finish();
}

}  // namespace
}  // namespace graph3d_corners_test
