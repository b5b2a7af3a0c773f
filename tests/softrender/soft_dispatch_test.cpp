// Graph draws in software rendering: a graph's tile drawn at a point and stretched (mirrored,
// float corners) lands in the draw target's memory image with its clear pixels left out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/surfaces_2d.h"
#include "image/graph_image.h"
#include "soft_test_support.h"
#include "screen/screen.h"
#include "softrender/draw_paths_2d.h"
#include "softrender/soft_dispatch.h"

namespace {

class SoftDispatchTest : public softtest::StartedScreenTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        Start(true);
    }
    // A pixel of the draw target's image (start-up leaves the front buffer as the target).
    static uint32_t TargetPixel(int x, int y) {
        const MEMIMG& img = *softrender::SoftTargetMemImg();
        uint32_t v;
        std::memcpy(&v, img.pixels + ptrdiff_t(y) * img.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    static int MakeSolidGraph(int side, uint32_t colour) {
        return softtest::MakeGraphFrom(side, side, false, [colour](int, int) { return colour; });
    }
};

TEST_F(SoftDispatchTest, TilesAndStretchedGraphsLandInTheTargetImage) {
    const int handle = softtest::MakeNumberedGraph(true);
    ASSERT_GE(handle, 0);
    EnterLibraryLock();
    GraphRecord* graph = GetGraphRecord_NoLock(handle);
    ASSERT_NE(graph, nullptr);
    MEMIMG* target = softrender::SoftTargetMemImg();
    ASSERT_NE(target, nullptr);
    std::memset(target->pixels, 0x22, size_t(target->pitch) * size_t(target->height));

    EXPECT_EQ(softrender::DrawSurface2DTile(10, 20, graph->tiles[0], 1), 0);
    EXPECT_EQ(TargetPixel(10, 20), 0x222222u);  // the clear pixel stays out
    EXPECT_EQ(TargetPixel(11, 20), 0x20u);
    EXPECT_EQ(TargetPixel(13, 21), 0x41u);

    // Mirrored left to right and doubled in height, with float corners truncated.
    float corners[4] = {108.9f, 50.0f, 100.2f, 54.7f};
    int32_t bits[4];
    std::memcpy(bits, corners, sizeof bits);
    EXPECT_EQ(softrender::SoftDrawStretchGraph(bits[0], bits[1], bits[2], bits[3], graph, 1, 0, -1), 0);
    EXPECT_EQ(TargetPixel(100, 50), 0x40u);      // source column 3 first
    EXPECT_EQ(TargetPixel(107, 50), 0x222222u);  // column 0 of row 0 is clear
    EXPECT_EQ(TargetPixel(107, 52), 0x11u);
    EXPECT_EQ(TargetPixel(108, 50), 0x222222u);

    EXPECT_EQ(softrender::DrawSurface2DTile(0, 0, 12345, 1), -1);
    EXPECT_EQ(softrender::SoftDrawStretchGraph(0, 0, 8, 8, nullptr, 1, 1, -1), -1);
    LeaveLibraryLock();
}

// A tiled fill at scale 1 covers its rectangle exactly; scales of 0 or below are refused
// instead of asking for a grid without end.
TEST_F(SoftDispatchTest, TiledFillsCoverTheRectangleAndRefuseDegenerateScales) {
    const int handle = MakeSolidGraph(32, 0x123456);
    ASSERT_GE(handle, 0);
    EnterLibraryLock();
    GraphRecord* graph = GetGraphRecord_NoLock(handle);
    MEMIMG* target = softrender::SoftTargetMemImg();
    std::memset(target->pixels, 0x22, size_t(target->pitch) * size_t(target->height));
    const Rect before = GetDrawSettings().drawArea;
    EXPECT_EQ(softrender::FillRectWithTiledGraph2D(110, 70, 10, 10, 5, -7, 1.0, 0.0, graph, 0), 0);
    for (int y = 8; y < 72; y++)
        for (int x = 8; x < 112; x++) {
            const bool inside = x >= 10 && x < 110 && y >= 10 && y < 70;
            ASSERT_EQ(TargetPixel(x, y), inside ? 0x123456u : 0x222222u) << x << "," << y;
        }
    const Rect after = GetDrawSettings().drawArea;
    EXPECT_EQ(std::vector<int>({after.left, after.top, after.right, after.bottom}),
              std::vector<int>({before.left, before.top, before.right, before.bottom}));
    EXPECT_EQ(softrender::FillRectWithTiledGraph2D(10, 10, 110, 70, 0, 0, 0.0, 0.0, graph, 0), -1);
    EXPECT_EQ(softrender::FillRectWithTiledGraph2D(10, 10, 110, 70, 0, 0, -2.0, 0.0, graph, 0), -1);
    EXPECT_EQ(softrender::FillRectWithTiledGraph2D(10, 10, 110, 70, 0, 0, 0.00001, 0.0, graph, 0), -1);
    LeaveLibraryLock();
}

TEST_F(SoftDispatchTest, TileMapsDrawEachCellsGraphAtItsPlace) {
    const int a = MakeSolidGraph(4, 0x0000AA), b = MakeSolidGraph(4, 0x00BB00);
    EnterLibraryLock();
    const GraphRecord* graphs[2] = {GetGraphRecord_NoLock(a), GetGraphRecord_NoLock(b)};
    MEMIMG* target = softrender::SoftTargetMemImg();
    std::memset(target->pixels, 0x22, size_t(target->pitch) * size_t(target->height));
    const int map[6] = {0, -1, 9, 1, 0, 9};  // two rows of two cells, three entries apart
    EXPECT_EQ(softrender::DrawGraphTileMap2D(100, 100, 2, 2, map, 3, 2, graphs, 0), 0);
    EXPECT_EQ(TargetPixel(100, 100), 0x0000AAu);
    EXPECT_EQ(TargetPixel(104, 100), 0x222222u);
    EXPECT_EQ(TargetPixel(103, 107), 0x00BB00u);
    EXPECT_EQ(TargetPixel(107, 107), 0x0000AAu);
    float x = 50.9f, y = 60.2f;
    int32_t xb, yb;
    std::memcpy(&xb, &x, 4);
    std::memcpy(&yb, &y, 4);
    EXPECT_EQ(softrender::DrawGraphAtPoint2D(xb, yb, graphs[1], 0, 0), 0);
    EXPECT_EQ(TargetPixel(50, 60), 0x00BB00u);
    EXPECT_EQ(TargetPixel(49, 60), 0x222222u);
    LeaveLibraryLock();
}

}  // namespace
