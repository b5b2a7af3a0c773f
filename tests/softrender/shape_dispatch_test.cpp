// The software shapes and the rotated graph draw through the dispatch frame: on the memory
// screen and through locks of the back surface they give the same pixels as the memory-image
// operations on a copy, inside the draw area only; the locked path's early returns and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "platform/display/display.h"
#include "screen/screen.h"
#include "soft_test_support.h"
#include "softrender/circle_ellipse.h"
#include "softrender/rotated_blit.h"
#include "softrender/shape_dispatch.h"
#include "softrender/soft_dispatch.h"
#include "softrender/triangles.h"

namespace shape_dispatch_test {

namespace {

namespace dd = plat::dd;
using namespace softrender;

constexpr int kW = 320, kH = 240;
// Right and bottom are exclusive: columns 12 to 299 and rows 9 to 220 belong to the area. The
// scene's two single pixels sit on its first and last corner.
constexpr Rect kArea{12, 9, 300, 221};
// Dark enough for additive blending to stay below saturation: even the brightest scene colour,
// 0x777777, gives only 0x97A7B7, so a second blend would still change the pixel.
constexpr uint32_t kBackground = 0x00203040;

// Writes four bytes per pixel, so the image must be a 32-bit one; rows are found through the
// pitch, which need not equal width * 4.
void FillImage(MEMIMG* img, uint32_t v) {
    for (int y = 0; y < img->height; y++)
        for (int x = 0; x < img->width; x++)
            std::memcpy(img->pixels + ptrdiff_t(y) * img->pitch + x * 4, &v, 4);
}

// The scene, drawn once through the dispatchers and once with the memory-image operations.
struct Scene {
    // Every dispatcher's result goes through check, a plain function pointer, so callers can pass
    // only lambdas without captures. Any shape changed here needs the same change in Reference.
    static void Draw(int (*check)(int)) {
        check(SoftFillBox(200, 120, 150, 60, 0x00050403));  // corners reversed
        check(SoftFillBox(-40, 200, 40, 260, 0x00101010));  // over the area's corner
        check(SoftDrawLine(5, 5, 310, 230, 0x00010203));
        check(SoftDrawLine(100, 200, 20, 30, 0x00030303));
        check(SoftDrawPixel(12, 9, 0x00777777));
        check(SoftDrawPixel(299, 220, 0x00777777));
        check(SoftDrawBoxOutline(30, 30, 90, 70, 0x00020202));
        check(SoftDrawTriangle(250, 20, 290, 90, 210, 80, 0x00040404, 0));
        // Radii 1, 8, 15 and so on up to 50, with centres moving from x = 63 to 210. Neighbouring
        // circles overlap, so their sums also depend on each one covering exactly the right
        // pixels.
        for (int r = 1; r <= 50; r += 7) {
            check(SoftDrawCircle(60 + r * 3, 120, r, 0x00010101, 1));
            check(SoftDrawCircle(60 + r * 3, 120, r, 0x00020000, 0));
        }
        check(SoftDrawCircle(15, 15, 30, 0x00080808, 1));  // cut by the area's top-left
        check(SoftDrawEllipse(250, 150, 5, 40, 0x00010101, 1));
        check(SoftDrawEllipse(270, 150, 10, 30, 0x00010101, 0));
        check(SoftDrawEllipse(230, 200, 10, 30, 0x00010101, 1));  // past the bottom
        check(SoftDrawEllipse(120, 200, 5, 40, 0x00030000, 0));
    }
    // No draw area or blend mode is passed in, so these operations take both from the current draw
    // state. It must already be set when this runs, or the reference would be drawn unclipped and
    // with another blend.
    static void Reference(MEMIMG* img) {
        const Rect box1{200, 120, 150, 60}, box2{-40, 200, 40, 260};
        BlendFillMemImgRect(img, &box1, 0x00050403);
        BlendFillMemImgRect(img, &box2, 0x00101010);
        DrawLineOnMemImg(img, 5, 5, 310, 230, 0x00010203);
        DrawLineOnMemImg(img, 100, 200, 20, 30, 0x00030303);
        DrawPixelOnMemImg(img, 12, 9, 0x00777777);
        DrawPixelOnMemImg(img, 299, 220, 0x00777777);
        // The outline's 90 and 70 are exclusive, so its last column is 89 and its last row 69.
        // Each edge starts where the previous one ended; with additive blending, a corner counted
        // differently by the dispatcher would show.
        const LineArrayEntry box[4] = {{30, 30, 89, 30, 0x00020202, 0},
                                       {89, 30, 89, 69, 0x00020202, 0},
                                       {89, 69, 30, 69, 0x00020202, 0},
                                       {30, 69, 30, 30, 0x00020202, 0}};
        DrawLineSetOnMemImg(img, box, 4);
        // The unfilled triangle is its three sides as one closed line set, with the corners used
        // as given, without the box's step back by one.
        const LineArrayEntry triangle[3] = {{250, 20, 290, 90, 0x00040404, 0},
                                            {290, 90, 210, 80, 0x00040404, 0},
                                            {210, 80, 250, 20, 0x00040404, 0}};
        DrawLineSetOnMemImg(img, triangle, 3);
        for (int r = 1; r <= 50; r += 7) {
            DrawCircleOnMemImg(img, 60 + r * 3, 120, r, 0x00010101, 1);
            DrawCircleOnMemImg(img, 60 + r * 3, 120, r, 0x00020000, 0);
        }
        DrawCircleOnMemImg(img, 15, 15, 30, 0x00080808, 1);
        DrawEllipseOnMemImg(img, 250, 150, 5, 40, 0x00010101, 1);
        DrawEllipseOnMemImg(img, 270, 150, 10, 30, 0x00010101, 0);
        DrawEllipseOnMemImg(img, 230, 200, 10, 30, 0x00010101, 1);
        DrawEllipseOnMemImg(img, 120, 200, 5, 40, 0x00030000, 0);
    }
};

class ShapeDispatchTest : public softtest::StartedScreenTest {
  protected:
    // The expected screen: the background with the scene drawn by the memory-image operations.
    static std::vector<uint32_t> Expected() {
        softtest::Img img(kW, kH, kMemImgXrgb);
        img.fill(kBackground);
        Scene::Reference(&img.m);
        std::vector<uint32_t> out = img.all();
        for (uint32_t& v : out) v &= 0xFFFFFF;
        return out;
    }
    // Call with the library lock held, before drawing the scene and before ExpectScreen, since the
    // reference drawing depends on the same state.
    static void SetDrawState() {
        ASSERT_EQ(SetDrawClipRect_NoLock(kArea.left, kArea.top, kArea.right, kArea.bottom), 0);
        ASSERT_EQ(SetBlendModeAndParam_NoLock(2, 255), 0);  // add: a pixel blended twice shows
    }
    // Takes kW * kH pixels in row order with the top byte cleared. The two counts catch different
    // errors: differing finds any mismatch with the reference, while outside also fails when both
    // drawings spill over the draw area in the same way.
    static void ExpectScreen(const std::vector<uint32_t>& got) {
        const std::vector<uint32_t> expected = Expected();
        int differing = 0, outside = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const size_t i = size_t(y) * kW + x;
                differing += got[i] != expected[i];
                const bool in = x >= kArea.left && x < kArea.right && y >= kArea.top && y < kArea.bottom;
                outside += !in && got[i] != kBackground;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(outside, 0);
    }
};

TEST_F(ShapeDispatchTest, TheMemoryScreenGetsTheSceneOfTheMemoryImageOperations) {
    Start(true);
    EnterLibraryLock();
    SetDrawState();
    MEMIMG* target = SoftTargetMemImg();
    ASSERT_NE(target, nullptr);
    FillImage(target, kBackground);
    // EXPECT_EQ does not stop the scene, so one failing shape still leaves the others drawn and
    // compared.
    Scene::Draw([](int result) {
        EXPECT_EQ(result, 0);
        return 0;
    });
    std::vector<uint32_t> got;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) got.push_back(GetMemImgPixel(target, x, y) & 0xFFFFFF);
    ExpectScreen(got);
    // Nothing to draw is still 0 on the memory screen.
    EXPECT_EQ(SoftDrawCircle(1000, 1000, 5, 0x00FFFFFF, 1), 0);
    EXPECT_EQ(SoftDrawLine(50, 50, 50, 50, 0x00FFFFFF), 0);
    LeaveLibraryLock();
}

TEST_F(ShapeDispatchTest, LockedBackSurfaceGetsTheSameSceneAndSkipsShapesOffTheArea) {
    Start(false);
    EnterLibraryLock();
    SetDrawState();
    hook::SetDrawTarget_NoLock(screen::kScreenBack);
    dd::Surface* back = screen::Screen().back;
    // Unlocks before returning, because the shapes drawn next take their own locks on this
    // surface.
    auto fillBack = [&] {
        dd::LockInfo info;
        ASSERT_EQ(dd::Lock(back, nullptr, info), dd::kOk);
        for (int y = 0; y < info.height; y++)
            for (int x = 0; x < info.width; x++)
                std::memcpy(info.pixels + ptrdiff_t(y) * info.pitch + x * 4, &kBackground, 4);
        dd::Unlock(back);
    };
    auto readBack = [&] {
        std::vector<uint32_t> out;
        dd::LockInfo info;
        // ASSERT_EQ can't be used in a lambda that returns a value, hence EXPECT_EQ here.
        EXPECT_EQ(dd::Lock(back, nullptr, info), dd::kOk);
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint32_t v;
                std::memcpy(&v, info.pixels + ptrdiff_t(y) * info.pitch + x * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        dd::Unlock(back);
        return out;
    };
    fillBack();
    Scene::Draw([](int result) {
        EXPECT_EQ(result, 0);
        return 0;
    });
    ExpectScreen(readBack());
    // Every shape must have released the lock it took.
    EXPECT_EQ(dd::LockCount(back), 0);

    // A shape wholly outside the draw area has nothing to lock and draws nothing, answering 0
    // as in software rendering; a one-point line and a zero radius of an ellipse return before
    // locking; no display object at all is -1.
    EXPECT_EQ(SoftDrawCircle(1000, 1000, 5, 0x00FFFFFF, 1), 0);
    EXPECT_EQ(SoftFillBox(400, 0, 500, 10, 0x00FFFFFF), 0);
    const LineArrayEntry farLine{400, -50, 900, -10, 0x00FFFFFF, 255};
    EXPECT_EQ(DrawLineArray2D(&farLine, 1), 0);
    // All three corners have x of -10 or less, left of the area's first column, 12.
    const SoftTriangleVertex farTriangle[3] = {{-90, 10, 0, 0}, {-10, 20, 0, 0}, {-50, 90, 0, 0}};
    EXPECT_EQ(SoftDrawTriangleGraph(farTriangle, nullptr, 0, 0x00FFFFFF), 0);
    EXPECT_EQ(dd::LockCount(back), 0);
    EXPECT_EQ(SoftDrawLine(50, 50, 50, 50, 0x00FFFFFF), 0);
    EXPECT_EQ(SoftDrawEllipse(50, 50, 0, 9, 0x00FFFFFF, 1), 0);
    // No scene shape touches (50, 50): the box outline runs around it, and the long diagonal
    // passes that column near y = 38. It is still background unless one of the two calls above
    // drew there.
    EXPECT_EQ(readBack()[size_t(50) * kW + 50], kBackground);
    // A circle of radius 0 is its centre pixel, as in software rendering.
    EXPECT_EQ(SoftDrawCircle(50, 50, 0, 0x00FFFFFF, 1), 0);
    // Additive blending is still on, and white saturates each channel, so the sum is exactly
    // 0xFFFFFF.
    EXPECT_EQ(readBack()[size_t(50) * kW + 50], 0x00FFFFFFu);
    LeaveLibraryLock();
}

// A turned, scaled graph: both paths give the pixels of the rotated blit on a copy, the locked
// one with its box's margins locked too.
class RotatedGraphDispatchTest : public ShapeDispatchTest {
  protected:
    // One body serves both paths, so the memory screen and the locked surface are held to the same
    // reference pixels.
    void DrawAndCompare(bool software) {
        Start(software);
        auto pixel = [](int x, int y) {
            // The first row and column are clear. The largest colour, at (39, 29), is 0x5811B8, so
            // the sum never reaches the 0xFF in the top byte; (1, 1) gives 0xFF030706.
            return x == 0 || y == 0 ? 0u : 0xFF000000u | uint32_t(x * 0x0701 + y * 0x030005);
        };
        const int handle = softtest::MakeGraphFrom(40, 30, true, pixel);
        ASSERT_GE(handle, 0);
        EnterLibraryLock();
        GraphRecord* graph = GetGraphRecord_NoLock(handle);
        ASSERT_NE(graph, nullptr);
        // Blending mixes in what is already on the target, so both targets are filled with the
        // same background before drawing. The reference blit runs under this mode too.
        ASSERT_EQ(SetBlendModeAndParam_NoLock(1, 200), 0);

        softtest::Img source(40, 30, kMemImgXrgb, 0, 1);
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++) source.set(x, y, pixel(x, y));
        softtest::Img reference(kW, kH, kMemImgXrgb);
        reference.fill(kBackground);
        MEMIMG* target = nullptr;
        if (software) {
            target = SoftTargetMemImg();
            FillImage(target, kBackground);
        } else {
            hook::SetDrawTarget_NoLock(screen::kScreenBack);
            dd::LockInfo info;
            ASSERT_EQ(dd::Lock(screen::Screen().back, nullptr, info), dd::kOk);
            for (int y = 0; y < kH; y++)
                for (int x = 0; x < kW; x++)
                    std::memcpy(info.pixels + ptrdiff_t(y) * info.pitch + x * 4, &kBackground, 4);
            dd::Unlock(screen::Screen().back);
        }
        for (int turn : {0, 1}) {
            // The dispatcher drops the fractions: 100.7 and 120.2 must land where the reference
            // draws at 100 and 120, where rounding would give 101. At scale 1.5 and about 30
            // degrees each picture reaches some 37 pixels to either side, so the two, 100 apart,
            // don't overlap.
            EXPECT_EQ(SoftDrawRotatedGraph(100.7f + turn * 100, 120.2f, 1.5, 0.5236, graph, 1, turn), 0);
            DrawMemImgRotated(&reference.m, &source.m, 100 + turn * 100, 120, 0.5236f, 1.5f, 1, turn,
                              nullptr);
        }
        int differing = 0, drawn = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                uint32_t got;
                if (software) {
                    got = GetMemImgPixel(target, x, y);
                } else {
                    dd::LockInfo info;
                    // Locks a single pixel; info.pixels then points at that pixel, so no pitch or
                    // offset is needed.
                    plat::Rect r{x, y, x + 1, y + 1};
                    ASSERT_EQ(dd::Lock(screen::Screen().back, &r, info), dd::kOk);
                    std::memcpy(&got, info.pixels, 4);
                    dd::Unlock(screen::Screen().back);
                }
                differing += (got & 0xFFFFFF) != (reference.at(x, y) & 0xFFFFFF);
                drawn += (got & 0xFFFFFF) != kBackground;
            }
        EXPECT_EQ(differing, 0);
        // At scale 1.5 each draw covers about 2700 pixels, clear edge included, so 2400 for the
        // pair is a low bar that only rules out missing drawings.
        EXPECT_GT(drawn, 2 * 40 * 30);
        // A graph without a valid first tile is refused.
        GraphRecord broken = *graph;
        // Changes a local copy, so the graph's own record keeps its tiles.
        broken.tileCount = 0;
        EXPECT_EQ(SoftDrawRotatedGraph(50.0f, 50.0f, 1.0, 0.0, &broken, 1, 0), -1);
        LeaveLibraryLock();
    }
};

TEST_F(RotatedGraphDispatchTest, OnTheMemoryScreen) {
    DrawAndCompare(true);
}

TEST_F(RotatedGraphDispatchTest, OnTheLockedBackSurface) {
    DrawAndCompare(false);
}

}  // namespace

}  // namespace shape_dispatch_test
