// Graph draws on display surfaces: a memory-image graph drawn through the bridge, a surface
// graph copied plainly with its key, the same graph blended through the work surfaces, and a
// mirrored stretch; every pixel read back from the back surface.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "image/graph_image.h"
#include "soft_test_support.h"
#include "platform/ddraw.h"
#include "screen/screen.h"
#include "screen/soft_blit_bridge.h"
#include "softrender/soft_dispatch.h"

namespace {

namespace dd = plat::dd;

class SoftBlitBridgeTest : public softtest::StartedScreenTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        Start(false);
    }
    // The back buffer as the target, filled with one colour.
    static void UseBackFilledWith(uint32_t v) {
        MutableDrawSettings().drawTarget = -2;
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width; x++)
                std::memcpy(info.pixels + ptrdiff_t(y) * info.pitch + x * 4, &v, 4);
        dd::Unlock(screen::Screen().back);
    }
    static uint32_t BackPixel(int x, int y) {
        dd::LockInfo info;
        plat::Rect r{x, y, x + 1, y + 1};
        if (dd::Lock(screen::Screen().back, &r, info) != dd::kOk) return 0xDEADBEEF;
        uint32_t v;
        std::memcpy(&v, info.pixels, 4);
        dd::Unlock(screen::Screen().back);
        return v & 0xFFFFFF;
    }
    static GraphRecord* MakeGraph(bool alpha) {
        int handle = softtest::MakeNumberedGraph(alpha);
        EnterLibraryLock();
        GraphRecord* graph = GetGraphRecord_NoLock(handle);
        LeaveLibraryLock();
        return graph;
    }
};

TEST_F(SoftBlitBridgeTest, GraphsReachTheBackSurfaceByCopyOrThroughTheBridge) {
    GraphRecord* alpha = MakeGraph(true);
    GraphRecord* plain = MakeGraph(false);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(plain, nullptr);
    EnterLibraryLock();
    UseBackFilledWith(0x222222);
    ImageBody* plainBody = GetImageBodyRecord(GetSurface2DRecord(plain->tiles[0])->body);
    ASSERT_NE(plainBody->surface, nullptr);  // a plain graph lives on a display surface

    // The alpha graph (a memory image) through the bridge: the clear pixel stays out.
    EXPECT_EQ(softrender::DrawSurface2DTile(10, 20, alpha->tiles[0], 1), 0);
    EXPECT_EQ(BackPixel(10, 20), 0x222222u);
    EXPECT_EQ(BackPixel(11, 20), 0x20u);
    EXPECT_EQ(BackPixel(13, 21), 0x41u);

    // The plain graph, plain draw: one copy with the key.
    EXPECT_EQ(softrender::DrawSurface2DTile(30, 20, plain->tiles[0], 1), 0);
    EXPECT_EQ(BackPixel(30, 20), 0x222222u);
    EXPECT_EQ(BackPixel(33, 21), 0x41u);

    // Blended at 128 through the work surfaces: the halving average, the key still out.
    ASSERT_EQ(SetBlendModeAndParam_NoLock(1, 128), 0);
    EXPECT_EQ(softrender::DrawSurface2DTile(50, 20, plain->tiles[0], 1), 0);
    EXPECT_EQ(BackPixel(50, 20), 0x222222u);
    EXPECT_EQ(BackPixel(53, 21), 0x111111u + 0x20u);  // 0x41 / 2 + 0x22 / 2 in blue
    ASSERT_EQ(SetBlendModeAndParam_NoLock(0, 255), 0);

    // Stretched and mirrored on the surface: source column 3 first, doubled rows.
    EXPECT_EQ(softrender::SoftDrawStretchGraph(108, 50, 100, 54, plain, 1, 1, -1), 0);
    EXPECT_EQ(BackPixel(100, 50), 0x40u);
    EXPECT_EQ(BackPixel(107, 50), 0x222222u);
    EXPECT_EQ(BackPixel(107, 53), 0x11u);
    EXPECT_EQ(BackPixel(108, 50), 0x222222u);

    // Wholly outside the draw area: nothing to bridge.
    EXPECT_EQ(softrender::SoftDrawStretchGraph(400, 0, 410, 10, plain, 1, 1, -1), -1);
    EXPECT_EQ(softrender::DrawSurface2DTile(400, 0, plain->tiles[0], 1), 0);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 0);
    LeaveLibraryLock();
}

}  // namespace
