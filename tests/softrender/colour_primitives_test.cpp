// The colour primitives on memory images: every blend mode at the parameter's edges, with and
// without tint, on 16 and 32 bits against a per-channel reference of the formulas; lines with
// their left-out end point and clipping, rectangles, outlines and pixel lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blend_reference.h"
#include "soft_test_support.h"
#include "softrender/pixel_primitives.h"

namespace {

using softtest::Img;
using softtest::SetState;
using namespace softrender;

// ---------------------------------------------------------------- reference

using namespace blendref;

// One pixel of a colour primitive.
uint32_t RefPixel(const Depth& dp, int mode, int P, uint32_t bright, uint32_t colour, uint32_t d) {
    if (dp.type == kMemImg565) colour &= 0xFFFF;
    const uint32_t br[3] = {bright & 0xFF, bright >> 8 & 0xFF, bright >> 16 & 0xFF};
    uint32_t s[3], dc[3];
    uint32_t tinted = dp.type == kMemImgXrgb ? (colour & 0xFF000000u) : 0;
    for (int c = 0; c < 3; c++) {
        s[c] = Chan(dp, colour, c);
        if (bright != 0xFFFFFF) s[c] = s[c] * br[c] / 256;
        dc[c] = Chan(dp, d, c);
        tinted |= s[c] << dp.shift[c];
    }
    const uint32_t fourth = dp.type == kMemImgXrgb ? (d & 0xFF000000u) : 0;
    if (mode == 0 || (mode == 1 && P == 255)) return tinted;
    if (mode >= 1 && mode <= 3 && P == 0) return d;
    uint32_t out = 0;
    if (mode == 1) {
        for (int c = 0; c < 3; c++) {
            const int diff = int(s[c]) - int(dc[c]);
            // 32 bits: d + floor(diff * P / 256); 16 bits: d + trunc(diff * P / 255).
            const int v = dp.type == kMemImgXrgb ? int(dc[c]) + (diff * P + 256 * 256) / 256 - 256
                                                 : int(dc[c]) + diff * P / 255;
            out |= uint32_t(v) << dp.shift[c];
        }
        return out | fourth;
    }
    if (mode == 4) {
        for (int c = 0; c < 3; c++) out |= (dc[c] * s[c] >> dp.width[c]) << dp.shift[c];
        return out | fourth;
    }
    uint32_t a = 0;
    for (int c = 0; c < 3; c++) a |= (uint32_t(P) * s[c] / 255) << dp.shift[c];
    return mode == 2 ? RefAdd(dp, d, a) : RefSub(dp, d, a);
}

class ColourPrimitivesTest : public softtest::SoftRenderTest {};

// ---------------------------------------------------------------- the blend table

TEST_F(ColourPrimitivesTest, EveryModeAndParameterMatchesTheReferenceOnBothDepths) {
    const std::vector<uint32_t> colours32 = {0x00FF8080, 0x00010101, 0x7F10FF20, 0xFF000000,
                                             0x00FFFFFF, 0x00203040, 0x12FE01FF};
    const std::vector<uint32_t> dests32 = {0x00808080, 0x00010101, 0xAB000000, 0x00FFFFFF,
                                           0x5530F0A0, 0x00102030, 0xFF7F8081};
    const std::vector<uint32_t> colours16 = {0xFFFF, 0x0000, 0xF800, 0x07E0,
                                             0x001F, 0x8410, 0x1234, 0xABCDEF01};
    const std::vector<uint32_t> dests16 = {0x0000, 0xFFFF, 0x8410, 0x0841, 0x7BEF, 0xF81F, 0x2965};
    const uint32_t brights[] = {0xFFFFFF, 0x808080, 0x20C0FF};
    for (const Depth* dp : {&kD32, &kD16}) {
        const auto& colours = dp->type == kMemImgXrgb ? colours32 : colours16;
        const auto& dests = dp->type == kMemImgXrgb ? dests32 : dests16;
        Img img(int(dests.size()), 1, dp->type);
        for (int mode = 0; mode <= 4; mode++)
            for (int P : {0, 1, 128, 255})
                for (uint32_t bright : brights)
                    for (uint32_t colour : colours) {
                        SCOPED_TRACE(testing::Message()
                                     << "type " << dp->type << " mode " << mode << " P " << P << " bright "
                                     << std::hex << bright << " colour " << colour);
                        for (size_t i = 0; i < dests.size(); i++) img.set(int(i), 0, dests[i]);
                        SetState(mode, P, bright, Rect{0, 0, int(dests.size()), 1});
                        BlendFillMemImgBox(&img.m, 0, 0, int(dests.size()), 1, colour);
                        for (size_t i = 0; i < dests.size(); i++)
                            ASSERT_EQ(img.at(int(i), 0), RefPixel(*dp, mode, P, bright, colour, dests[i]))
                                << "dest " << std::hex << dests[i];
                    }
    }
}

TEST_F(ColourPrimitivesTest, PackedAddAndSubtractKeepTheirApproximateBits) {
    Img img(1, 1, kMemImgXrgb);
    const struct {
        int mode;
        uint32_t dest, colour, expected;
    } cases[] = {
        {2, 0x00808080, 0x00FF8080, 0x01FFFFFF},  // all saturate, red carry in the fourth byte
        {2, 0x00010101, 0x00010101, 0x00010102},  // blue exact, green and red approximated
        {2, 0x00F0F0F0, 0x00202020, 0x01FFFFFF},
        {3, 0x00808080, 0x00010101, 0x0081817F},  // green and red 2 above the exact difference
        {3, 0x00102030, 0x00201010, 0x00001120},
        {5, 0x00123456, 0x00FFFFFF, 0x00123456},  // modes above 4 draw nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dest << " " << c.colour);
        img.set(0, 0, c.dest);
        SetState(c.mode, 255, 0xFFFFFF, Rect{0, 0, 1, 1});
        DrawPixelOnMemImg(&img.m, 0, 0, c.colour);
        EXPECT_EQ(img.at(0, 0), c.expected);
    }
}

// ---------------------------------------------------------------- shapes of pixels

std::vector<std::pair<int, int>> Marked(const Img& img) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < img.m.height; y++)
        for (int x = 0; x < img.m.width; x++)
            if (img.at(x, y)) out.push_back({x, y});
    return out;
}

TEST_F(ColourPrimitivesTest, LinesLeaveOutTheirEndPointAndClipToTheArea) {
    using P = std::vector<std::pair<int, int>>;
    const struct {
        int x1, y1, x2, y2;
        Rect area;
        P expected;
    } cases[] = {
        {0, 0, 4, 0, {0, 0, 8, 8}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {0, 0, 0, 0, {0, 0, 8, 8}, {}},
        {0, 0, 3, 3, {0, 0, 8, 8}, {{0, 0}, {1, 1}, {2, 2}}},
        {3, 0, 0, 1, {0, 0, 8, 8}, {{1, 0}, {2, 0}, {3, 0}}},  // x steps down, y steps once (after the third
                                                               // pixel)
        {5, 2, 100, 2, {0, 0, 8, 8}, {{5, 2}, {6, 2}, {7, 2}}},  // far right: ends at right - 1
        // From far left: starts at column left, y from the line's equation, truncated.
        {-10, 0, 10, 4, {0, 0, 8, 8}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
        {2, 1, 2, 20, {0, 0, 8, 4}, {{2, 1}, {2, 2}, {2, 3}}},  // bottom edge exclusive
        {20, 20, 30, 30, {0, 0, 8, 8}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        Img img(8, 8, kMemImgXrgb);
        SetState(0, 255, 0xFFFFFF, c.area);
        DrawLineOnMemImg(&img.m, c.x1, c.y1, c.x2, c.y2, 0x00FFFFFF);
        EXPECT_EQ(Marked(img), c.expected);
    }
}

TEST_F(ColourPrimitivesTest, RectanglesPixelsAndListsStayInsideTheArea) {
    Img img(10, 10, kMemImg565);
    SetState(0, 255, 0xFFFFFF, Rect{1, 1, 9, 9});
    Img reversed(10, 10, kMemImg565);
    BlendFillMemImgBox(&img.m, 2, 3, 6, 5, 0x1234);
    BlendFillMemImgBox(&reversed.m, 6, 5, 2, 3, 0x1234);
    EXPECT_EQ(img.all(), reversed.all());
    EXPECT_EQ(img.at(2, 3), 0x1234u);
    EXPECT_EQ(img.at(5, 4), 0x1234u);
    EXPECT_EQ(img.at(6, 4), 0u);
    EXPECT_EQ(img.at(5, 5), 0u);

    // A null rectangle fills the draw area's part of the image only.
    img.fill(0);
    BlendFillMemImgRect(&img.m, nullptr, 0xFFFF);
    int filled = 0;
    for (uint32_t v : img.all()) filled += v == 0xFFFF;
    EXPECT_EQ(filled, 64);
    EXPECT_EQ(img.at(0, 0), 0u);
    EXPECT_EQ(img.at(9, 9), 0u);

    // Pixels at right - 1 and bottom - 1 draw, at right and bottom not.
    img.fill(0);
    DrawPixelOnMemImg(&img.m, 8, 8, 0x0F0F);
    DrawPixelOnMemImg(&img.m, 9, 8, 0x0F0F);
    DrawPixelOnMemImg(&img.m, 8, 9, 0x0F0F);
    EXPECT_EQ(Marked(img), (std::vector<std::pair<int, int>>{{8, 8}}));

    // The pixel list stores raw values whatever the blend mode, and skips the edges.
    img.fill(0x0101);
    SetState(2, 128, 0x808080, Rect{1, 1, 9, 9});
    const PixelArrayEntry list[] = {{3, 3, 0xABCD1234, 7}, {9, 3, 0xFFFF, 0}, {3, 9, 0xFFFF, 0}};
    DrawPixelSetOnMemImg(&img.m, list, 3);
    EXPECT_EQ(img.at(3, 3), 0x1234u);
    EXPECT_EQ(img.at(9, 3), 0x0101u);
    EXPECT_EQ(img.at(3, 9), 0x0101u);
}

TEST_F(ColourPrimitivesTest, TheOutlineCoversTheBorderOnce) {
    Img img(12, 12, kMemImgXrgb);
    SetState(2, 255, 0xFFFFFF, Rect{0, 0, 12, 12});
    // Adding 1 counts how often each pixel is written.
    DrawBoxOutlineOnMemImg(&img.m, 2, 3, 9, 10, 0x000001);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const bool inside = x >= 2 && x <= 8 && y >= 3 && y <= 9;
            const bool border = inside && (x == 2 || x == 8 || y == 3 || y == 9);
            EXPECT_EQ(img.at(x, y), border ? 1u : 0u) << x << "," << y;
        }
    EXPECT_EQ(GetMemImgPixel(&img.m, 2, 3), 1u);
}

}  // namespace
