// The geometry of the image draws: clipping of the unscaled draw and the choice of its
// run-length form, the refusals, the stretched walk with mirroring, and clipped stretched draws
// that give exactly the clipped part of the unclipped draw.
#include <random>

#include "soft_test_support.h"
#include "softrender/mem_img_blits.h"
#include "softrender/pixel_pipeline.h"

namespace {

using softtest::Img;
using softtest::SetState;

class MemImgBlitTest : public softtest::SoftRenderTest {};

// A 32-bit source whose pixel at column x, row y is 0x100 * y + x + 1 (never 0, the key).
void NumberColumns(Img& src) {
    for (int y = 0; y < src.m.height; y++)
        for (int x = 0; x < src.m.width; x++) src.set(x, y, uint32_t(0x100 * y + x + 1));
}

// The source columns shown in row 0 of the destination (-1 where nothing was drawn).
std::vector<int> ShownColumns(const Img& dst, int count) {
    std::vector<int> cols;
    for (int x = 0; x < count; x++) {
        uint32_t v = dst.at(x, 0);
        cols.push_back(v == 0 ? -1 : int(v & 0xFF) - 1);
    }
    return cols;
}

TEST_F(MemImgBlitTest, UnscaledDrawIsClippedToTheDrawAreaAndReadsTheBlendGraphAtTheSource) {
    Img src(8, 1, kMemImgXrgb), dst(8, 1, kMemImgXrgb), blend(8, 1, kMemImg8);
    NumberColumns(src);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 8, 1});
    softrender::DrawMemImgAt(&dst.m, &src.m, -3, 0, 0, nullptr);
    EXPECT_EQ(ShownColumns(dst, 8), (std::vector<int>{3, 4, 5, 6, 7, -1, -1, -1}));

    // The blend graph is aligned with the source: column 3 of it weighs destination column 0.
    dst.fill(0);
    for (int x = 0; x < 8; x++) blend.set(x, 0, x == 3 ? 0 : 255);
    src.fill(0xFFFFFF);
    softrender::DrawMemImgAt(&dst.m, &src.m, -3, 0, 0, &blend.m);
    EXPECT_EQ(dst.at(0, 0), 0u);
    EXPECT_EQ(dst.at(1, 0), 0xFEFEFEu);

    // At the area's right edge nothing is drawn; one column before it, one column.
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 6, 1});
    dst.fill(0);
    NumberColumns(src);
    softrender::DrawMemImgAt(&dst.m, &src.m, 6, 0, 0, nullptr);
    EXPECT_EQ(ShownColumns(dst, 8), std::vector<int>(8, -1));
    softrender::DrawMemImgAt(&dst.m, &src.m, 5, 0, 0, nullptr);
    EXPECT_EQ(ShownColumns(dst, 8), (std::vector<int>{-1, -1, -1, -1, -1, 0, -1, -1}));
}

TEST_F(MemImgBlitTest, ImagesThatCannotBeDrawnLeaveTheDestinationUntouched) {
    struct Case {
        const char* name;
        int dstType, dstPalette, dstAlpha;
    };
    const Case cases[] = {
        {"another pixel type", kMemImg565, 0, 0},
        {"a palette destination", kMemImgXrgb, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Img src(4, 4, kMemImgXrgb), dst(4, 4, c.dstType, c.dstPalette, c.dstAlpha);
        src.fill(0x123456);
        dst.fill(7);
        SetState(0, 255, 0xFFFFFF, Rect{0, 0, 4, 4});
        std::vector<uint32_t> before = dst.all();
        softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 0, nullptr);
        Rect r{4, 0, 0, 4};
        softrender::DrawMemImgStretched(&dst.m, &src.m, &r, 0, nullptr);
        EXPECT_EQ(dst.all(), before);
    }
    // A destination with an alpha channel is drawn on, its alpha made opaque by a plain copy.
    {
        Img src(4, 4, kMemImgXrgb), dst(4, 4, kMemImgXrgb, 0, 1);
        src.fill(0x123456);
        dst.fill(0x20000007);
        SetState(0, 255, 0xFFFFFF, Rect{0, 0, 4, 4});
        softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 0, nullptr);
        EXPECT_EQ(dst.all(), std::vector<uint32_t>(16, 0xFF123456u));
    }
    // A blend graph smaller than the source is not read past its end: nothing is drawn.
    Img src(4, 4, kMemImgXrgb), dst(4, 4, kMemImgXrgb), small(3, 4, kMemImg8);
    src.fill(0x123456);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 4, 4});
    softrender::DrawMemImgAt(&dst.m, &src.m, 0, 0, 0, &small.m);
    Rect r{0, 0, 8, 8};
    softrender::DrawMemImgStretched(&dst.m, &src.m, &r, 0, &small.m);
    EXPECT_EQ(dst.all(), std::vector<uint32_t>(16, 0));
}

// The run-length form is taken only for a whole, unclipped draw with the flag exactly 1; at
// P = 128 it gives 255 where the per-pixel form's halving gives 254.
TEST_F(MemImgBlitTest, RunLengthFormOnlyForWholeDrawsWithTransparentOne) {
    struct Case {
        const char* name;
        int x, transparent;
        uint32_t want;
    };
    const Case cases[] = {
        {"whole, flag 1", 0, 1, 0xFF0000},
        {"clipped, flag 1", -1, 1, 0xFE0000},
        {"whole, flag 2", 0, 2, 0xFE0000},
        {"whole, flag 0", 0, 0, 0xFE0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Img src(3, 1, kMemImgXrgb, 0, 0, 0x0000FF), dst(3, 1, kMemImgXrgb);
        src.fill(0xFF0000);
        src.set(0, 0, 0x0000FF);  // a keyed pixel in a transparent run
        src.setRunKinds({0, 1, 1});
        dst.fill(0xFF0000);
        SetState(1, 128, 0xFFFFFF, Rect{0, 0, 3, 1});
        softrender::DrawMemImgAt(&dst.m, &src.m, c.x, 0, c.transparent, nullptr);
        EXPECT_EQ(dst.at(1, 0), c.want);
    }
}

TEST_F(MemImgBlitTest, StretchedDrawShowsTheSteppedSourceColumns) {
    struct Case {
        const char* name;
        int srcW;
        Rect rect;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"8 to 4", 8, {0, 0, 4, 1}, {0, 2, 4, 6}},
        {"8 to 6", 8, {0, 0, 6, 1}, {0, 1, 2, 4, 5, 6}},
        {"3 to 5", 3, {0, 0, 5, 1}, {0, 0, 1, 1, 2}},
        {"1 to 10", 1, {0, 0, 10, 1}, std::vector<int>(10, 0)},
        {"8 to 4, first column clipped", 8, {-1, 0, 3, 1}, {2, 4, 6}},
        {"8 mirrored to 10", 8, {10, 0, 0, 1}, {7, 7, 6, 5, 4, 3, 3, 2, 1, 0}},
        {"8 mirrored at its size", 8, {8, 0, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0}},
        {"no width", 8, {3, 0, 3, 1}, {}},
        {"outside the area", 8, {20, 0, 30, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Img src(c.srcW, 1, kMemImgXrgb), dst(16, 1, kMemImgXrgb);
        NumberColumns(src);
        SetState(0, 255, 0xFFFFFF, Rect{0, 0, 16, 1});
        softrender::DrawMemImgStretched(&dst.m, &src.m, &c.rect, 0, nullptr);
        std::vector<int> want = c.want;
        want.resize(16, -1);
        EXPECT_EQ(ShownColumns(dst, 16), want);
    }
}

// Rectangles past 32767 pixels step in 64 bits: a 2-pixel source across 80000 columns shows
// its second column from the middle on.
TEST_F(MemImgBlitTest, HugeRectanglesStepWithoutOverflow) {
    Img src(2, 1, kMemImgXrgb), dst(4, 1, kMemImgXrgb);
    NumberColumns(src);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 4, 1});
    Rect r{-40000, 0, 40000, 1};
    softrender::DrawMemImgStretched(&dst.m, &src.m, &r, 0, nullptr);
    EXPECT_EQ(ShownColumns(dst, 4), (std::vector<int>{1, 1, 1, 1}));
    Rect left{-39999, 0, 40001, 1};
    softrender::DrawMemImgStretched(&dst.m, &src.m, &left, 0, nullptr);
    EXPECT_EQ(ShownColumns(dst, 4), (std::vector<int>{0, 1, 1, 1}));
}

// Stretched and mirrored draws partly outside the draw area write exactly the part of the
// unclipped draw inside it, blend graph included.
TEST_F(MemImgBlitTest, ClippedStretchedDrawsAreThePartOfTheUnclippedDraw) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 300; trial++) {
        const int sw = 1 + int(rng() % 9), sh = 1 + int(rng() % 7);
        Img src(sw, sh, kMemImgXrgb, 0, 0, 0x000001), blend(sw, sh, kMemImg8);
        for (int y = 0; y < sh; y++)
            for (int x = 0; x < sw; x++) {
                src.set(x, y, rng() % 5 == 0 ? 1 : uint32_t(rng()) & 0xFFFFFF);
                blend.set(x, y, rng() % 256);
            }
        Rect rect{int(rng() % 40) - 10, int(rng() % 40) - 10, int(rng() % 40) - 10, int(rng() % 40) - 10};
        const int mode = int(rng() % 5);
        const bool useBlend = rng() % 2;
        SCOPED_TRACE(testing::Message() << "trial " << trial << " rect " << rect.left << "," << rect.top
                                        << "," << rect.right << "," << rect.bottom << " mode " << mode);
        Img whole(30, 30, kMemImgXrgb), clipped(30, 30, kMemImgXrgb);
        for (int i = 0; i < 900; i++) {
            uint32_t v = uint32_t(rng()) & 0xFFFFFF;
            whole.set(i % 30, i / 30, v);
            clipped.set(i % 30, i / 30, v);
        }
        const std::vector<uint32_t> initial = clipped.all();
        Rect area{int(rng() % 15), int(rng() % 15), 15 + int(rng() % 16), 15 + int(rng() % 16)};
        SetState(mode, 100, 0xFFFFFF, Rect{0, 0, 30, 30});
        softrender::DrawMemImgStretched(&whole.m, &src.m, &rect, 1, useBlend ? &blend.m : nullptr);
        SetState(mode, 100, 0xFFFFFF, area);
        softrender::DrawMemImgStretched(&clipped.m, &src.m, &rect, 1, useBlend ? &blend.m : nullptr);
        // Inside the area the clipped draw is the whole draw; outside it nothing changed.
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 30; x++) {
                bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                ASSERT_EQ(clipped.at(x, y), inside ? whole.at(x, y) : initial[size_t(y * 30 + x)])
                    << x << "," << y;
            }
    }
}

TEST_F(MemImgBlitTest, FlippedDrawMirrorsAtTheSourceSize) {
    Img src(3, 2, kMemImgXrgb), dst(3, 2, kMemImgXrgb);
    NumberColumns(src);
    SetState(0, 255, 0xFFFFFF, Rect{0, 0, 3, 2});
    softrender::DrawMemImgFlipped(&dst.m, &src.m, 1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(dst.all(), (std::vector<uint32_t>{0x103, 0x102, 0x101, 0x3, 0x2, 0x1}));
    softrender::DrawMemImgFlipped(&dst.m, &src.m, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(dst.all(), (std::vector<uint32_t>{0x1, 0x2, 0x3, 0x101, 0x102, 0x103}));
}

}  // namespace
