// Graph draws in software rendering: a graph's tile drawn at a point and stretched (mirrored,
// float corners) lands in the draw target's memory image with its clear pixels left out.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/graph_table.h"
#include "graphics/surfaces_2d.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "screen/screen.h"
#include "softrender/soft_dispatch.h"

namespace {

class SoftDispatchTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        SetSoftwareRenderFlag(1);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(CheckScreenIsMemImg(), 1);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
    // A pixel of the draw target's image (start-up leaves the front buffer as the target).
    static uint32_t TargetPixel(int x, int y) {
        const MEMIMG& img = *softrender::SoftTargetMemImg();
        uint32_t v;
        std::memcpy(&v, img.pixels + ptrdiff_t(y) * img.pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // A 4 x 2 graph with alpha: column x of row y is (x + 1) * 0x10 + y in blue, clear at (0, 0).
    static int MakeGraph() {
        GraphImage image{};
        EXPECT_EQ(CreateGraphImageARGB8_NoLock(4, 2, &image), 0);
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 4; x++) {
                uint32_t v = x == 0 && y == 0 ? 0u : 0xFF000000u | uint32_t((x + 1) * 0x10 + y);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(y) * image.pitch + x * 4, &v, 4);
            }
        int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return graph;
    }
};

TEST_F(SoftDispatchTest, TilesAndStretchedGraphsLandInTheTargetImage) {
    const int handle = MakeGraph();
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

}  // namespace
