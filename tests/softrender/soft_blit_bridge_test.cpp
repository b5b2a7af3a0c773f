// Graph draws on display surfaces: a memory-image graph drawn through the bridge, a surface
// graph copied plainly with its key, the same graph blended (its source through a work surface, the back
// surface locked in place), and a mirrored stretch; every pixel read back from the back surface.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "soft_test_support.h"
#include "platform/display/display.h"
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
        hook::SetDrawTarget_NoLock(-2);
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

    // Blended at 128, the back surface locked in place: the halving average, the key still out.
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

    // Wholly outside the draw area: nothing to bridge or draw, 0 as on the other roads.
    EXPECT_EQ(softrender::SoftDrawStretchGraph(400, 0, 410, 10, plain, 1, 1, -1), 0);
    EXPECT_EQ(softrender::DrawSurface2DTile(400, 0, plain->tiles[0], 1), 0);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 0);
    LeaveLibraryLock();
}

// A keyed picture stretched onto display surfaces leaves its key colour out, whether its
// pixels reach the surface by a same-format copy (a 32-bit picture whose fourth byte is 0) or
// converted from 24 bits, and whether the draw locks in place or goes through work surfaces.
TEST_F(SoftBlitBridgeTest, StretchedKeyColourStaysOutWhateverThePicturesFourthByte) {
    struct Case {
        const char* name;
        bool rgb24;
        int mode, param;
        uint32_t blue;  // the drawn pixel over 0x222222
    };
    const Case cases[] = {
        {"32-bit picture, plain", false, 0, 255, 0x40},
        {"24-bit picture, plain", true, 0, 255, 0x40},
        {"32-bit picture, blended", false, 1, 128, 0x111111 + 0x20},
        {"24-bit picture, blended", true, 1, 128, 0x111111 + 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two pixels: black (the transparent colour) and blue 0x40.
        GraphImage image{};
        ASSERT_EQ(
            c.rgb24 ? CreateGraphImageRGB24_NoLock(2, 1, &image) : CreateGraphImageXRGB8_NoLock(2, 1, &image),
            0);
        uint8_t* row = static_cast<uint8_t*>(image.pixels);
        const int bpp = c.rgb24 ? 3 : 4;
        std::memset(row, 0, size_t(2 * bpp));
        row[bpp] = 0x40;
        const int handle = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        ASSERT_GE(handle, 0);
        EnterLibraryLock();
        GraphRecord* graph = GetGraphRecord_NoLock(handle);
        ASSERT_NE(graph, nullptr);
        UseBackFilledWith(0x222222);
        ASSERT_EQ(SetBlendModeAndParam_NoLock(c.mode, c.param), 0);
        EXPECT_EQ(softrender::SoftDrawStretchGraph(200, 100, 204, 102, graph, 1, 1, -1), 0);
        ASSERT_EQ(SetBlendModeAndParam_NoLock(0, 255), 0);
        for (int y : {100, 101}) {
            EXPECT_EQ(BackPixel(200, y), 0x222222u);
            EXPECT_EQ(BackPixel(201, y), 0x222222u);
            EXPECT_EQ(BackPixel(202, y), c.blue);
            EXPECT_EQ(BackPixel(203, y), c.blue);
        }
        LeaveLibraryLock();
        DeleteGraphHandle(handle, 0);
    }
}

// A 32-bit display whose red and blue are swapped: its pixels are no memory image's, so every
// draw onto it converts the area both ways through the work surfaces.
TEST_F(SoftBlitBridgeTest, DisplaysInOtherFormatsAreConvertedBothWays) {
    GraphRecord* alpha = MakeGraph(true);
    GraphRecord* plain = MakeGraph(false);
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(plain, nullptr);
    EnterLibraryLock();
    screen::ScreenState& s = screen::Screen();
    ASSERT_EQ(s.bits, 32);
    MakeColorFormatFromMasks_NoLock(&s.colorFormat, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    s.pixelKind = 3;
    // The plain graph's surface holds the display's format, as it would on such a display.
    ImageBody* plainBody = GetImageBodyRecord(GetSurface2DRecord(plain->tiles[0])->body);
    ASSERT_NE(plainBody->surface, nullptr);
    dd::LockInfo info;
    ASSERT_EQ(dd::Lock(plainBody->surface, nullptr, info), dd::kOk);
    for (int y = 0; y < info.height; y++)
        for (int x = 0; x < info.width; x++) {
            uint8_t* p = info.pixels + ptrdiff_t(y) * info.pitch + x * 4;
            std::swap(p[0], p[2]);
        }
    dd::Unlock(plainBody->surface);
    UseBackFilledWith(0x112233);  // red 0x33, green 0x22, blue 0x11 in the display's format

    // Plain draw of a memory image: the graph's blues land in the display's blue.
    EXPECT_EQ(softrender::DrawSurface2DTile(10, 20, alpha->tiles[0], 1), 0);
    EXPECT_EQ(BackPixel(10, 20), 0x112233u);  // clear pixel: read in and written back unchanged
    EXPECT_EQ(BackPixel(11, 20), 0x200000u);
    EXPECT_EQ(BackPixel(13, 21), 0x410000u);
    EXPECT_EQ(BackPixel(14, 21), 0x112233u);

    // Blended at 128: both sides converted, the key still out.
    ASSERT_EQ(SetBlendModeAndParam_NoLock(1, 128), 0);
    EXPECT_EQ(softrender::DrawSurface2DTile(50, 20, plain->tiles[0], 1), 0);
    EXPECT_EQ(BackPixel(50, 20), 0x112233u);
    // Each channel halved and summed: blue 0x41 / 2 + 0x11 / 2, green 0x22 / 2, red 0x33 / 2.
    EXPECT_EQ(BackPixel(53, 21), 0x281119u);
    ASSERT_EQ(SetBlendModeAndParam_NoLock(0, 255), 0);

    // The caller's colours come in the display's format and leave in the memory images'.
    uint32_t c1 = 0x0000FF, c2 = 0x00FF00;
    Rect area{100, 100, 102, 101};
    ASSERT_EQ(screen::BeginSoftwareBlit(nullptr, 0, &area, &area, 1, &c1, &c2), 0);
    EXPECT_EQ(c1, 0xFF0000u);
    EXPECT_EQ(c2, 0x00FF00u);
    // A draw that covers its whole area may skip reading it in; its pixels still go out converted.
    const screen::SoftBlitBridge& b = screen::Bridge();
    for (int x = 100; x < 102; x++) {
        const uint32_t v = 0x123456;
        std::memcpy(b.dest->pixels + ptrdiff_t(100) * b.dest->pitch + x * 4, &v, 4);
    }
    EXPECT_EQ(screen::EndSoftwareBlit(), 0);
    EXPECT_EQ(BackPixel(100, 100), 0x563412u);
    EXPECT_EQ(BackPixel(101, 100), 0x563412u);
    EXPECT_EQ(BackPixel(102, 100), 0x112233u);
    EXPECT_EQ(dd::LockCount(screen::Screen().back), 0);
    EXPECT_EQ(dd::LockCount(s.work1), 0);
    LeaveLibraryLock();
}

}  // namespace
