// Pixel formats: building records from masks, display formats and presets, and composing,
// splitting and converting single values.
#include <gtest/gtest.h>

#include <cstring>

#include "color_format_fixtures.h"
#include "image/color_format.h"

namespace {

// Checks pixel format records first and the colour values made with them afterwards. Formats come
// from masks, from a display pixel format or from presets, and the tests look at the widths,
// shifts and NoneMask derived for them. The value tests then compose, split and convert single
// pixels, where the expected numbers show which operations scale and which merely shift. The last
// tests choose between screen and standard formats or search a palette.
TEST(ColorFormatMasks, X1R5G5B5HasTopBitAsNoneMask) {
    ColorFormat f = FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0);
    EXPECT_EQ(f.bytesPerPixel, 2);
    EXPECT_EQ(f.redWidth, 5);
    EXPECT_EQ(f.greenWidth, 5);
    EXPECT_EQ(f.blueWidth, 5);
    EXPECT_EQ(f.alphaWidth, 0);
    EXPECT_EQ(f.redShift, 10);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.blueShift, 0);
    EXPECT_EQ(f.NoneMask, 0x8000u);
    EXPECT_EQ(f.NoneMaskShift, 15);
    EXPECT_EQ(f.NoneMaskWidth, 1);
}

TEST(ColorFormatMasks, Xrgb8NoneMaskIsTopByteAndComposesSet) {
    ColorFormat f = Xrgb();
    EXPECT_EQ(f.NoneMask, 0xFF000000u);
    EXPECT_EQ(f.NoneMaskShift, 24);
    EXPECT_EQ(f.NoneMaskWidth, 8);
    // The alpha argument 17 has no channel to go to. The NoneMask bits are set instead, which
    // gives the leading FF.
    EXPECT_EQ(ComposeColorValue(&f, 255, 0, 0, 17), 0xFFFF0000u);
}

// In 0x00F0F000 the lowest run is bits 12 to 15, so the result is width 4, shift 12, and the upper
// run is ignored. A mask of 0 gives 0 for both.
TEST(ColorFormatMasks, GeometryCountsOnlyTheLowestRun) {
    struct Case {
        uint32_t mask;
        int width, shift;
    } cases[] = {
        {0, 0, 0}, {0x00F0F000, 4, 12}, {0xFFFFFFFF, 32, 0}, {0x80000000, 1, 31}, {0x3FF00000, 10, 20}};
    for (const Case& c : cases) {
        uint8_t w, s;
        MaskGeometry(c.mask, &w, &s);
        EXPECT_EQ(w, c.width) << std::hex << c.mask;
        EXPECT_EQ(s, c.shift) << std::hex << c.mask;
    }
}

TEST(ColorFormatMasks, FromDisplayFormatTakesAlphaWhateverTheFlags) {
    DDPixelFormat pf{};
    // 0x120 cut to its low byte is 0x20, which is the 32 expected below.
    pf.rgbBitCount = 0x120;  // only the low byte counts
    pf.redMask = 0x00FF0000;
    pf.greenMask = 0x0000FF00;
    pf.blueMask = 0x000000FF;
    pf.alphaMask = 0xFF000000;
    ColorFormat f{};
    EXPECT_EQ(MakeColorFormatFromDDPF(&pf, &f), 0);
    EXPECT_EQ(f.bitDepth, 32);
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.alphaWidth, 8);
    EXPECT_EQ(f.alphaShift, 24);
    // Four channels of 8 bits use up all 32, so no bits are left for NoneMask.
    EXPECT_EQ(f.NoneMask, 0u);
}

TEST(ColorFormatMasks, DisplayFormatFromMasksNeverClaimsAlphaPixels) {
    DDPixelFormat pf;
    // Filled with a pattern first, so that a field the function forgot to write would keep 0xAB
    // bytes and fail.
    std::memset(&pf, 0xAB, sizeof pf);
    MakeDDPFFromMasks(&pf, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(pf.size, 32u);
    // 0x40 is DDPF_RGB alone. DDPF_ALPHAPIXELS, 0x1, stays off even though the alpha mask is
    // filled in.
    EXPECT_EQ(pf.flags, 0x40u);
    EXPECT_EQ(pf.fourCC, 0u);
    EXPECT_EQ(pf.rgbBitCount, 32u);
    EXPECT_EQ(pf.alphaMask, 0xFF000000u);
}

TEST(ColorFormatMasks, RecomputeNoneMaskKeepsShiftAndWidth) {
    ColorFormat f = Xrgb();
    // Alpha is added by hand, so the record's NoneMask is out of date until it is recomputed. Its
    // shift and width keep the old 24 and 8 even when the mask becomes 0.
    f.alphaMask = 0xFF000000;
    f.alphaWidth = 8;
    EXPECT_EQ(RecomputeNoneMask(&f), &f);
    EXPECT_EQ(f.NoneMask, 0u);
    EXPECT_EQ(f.NoneMaskShift, 24);
    EXPECT_EQ(f.NoneMaskWidth, 8);
    ColorFormat g = F565();
    g.redMask = 0x7800;  // widths no longer add up: the free bits become NoneMask
    // 4 + 6 + 5 = 15 of 16 bits are now claimed; the free one is the top bit, 0x8000.
    g.redWidth = 4;
    RecomputeNoneMask(&g);
    EXPECT_EQ(g.NoneMask, 0x8000u);
}

TEST(ColorFormatMasks, CompareLooksAtDepthAndChannelMasksOnly) {
    ColorFormat a = Xrgb(), b = Xrgb();
    // Differences in NoneMask and palette must not count, while the alpha mask of the Argb format
    // below must.
    b.NoneMask = 0;
    b.palette[3].red = 9;
    EXPECT_EQ(CompareDDPFWithColorFormat(&a, &b), 1);
    ColorFormat c = Argb();
    EXPECT_EQ(CompareDDPFWithColorFormat(&a, &c), 0);
}

TEST(ColorFormatPresets, WriteOnlyTheirFields) {
    ColorFormat f;
    // Each byte starts as 0x5A, so a field that still reads 0x5A was not written by the preset.
    std::memset(&f, 0x5A, sizeof f);
    MakeColorFormatPal8(&f);
    EXPECT_EQ(f.bitDepth, 8);
    EXPECT_EQ(f.NoneMask, 0xFF000000u);
    EXPECT_EQ(f.palette[7].red, 0x5A);  // the palette is not written
    EXPECT_EQ(f.NoneMaskShift, 0x5A);

    MakeColorFormatGrey8(&f);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(f.palette[i].red, i);
        EXPECT_EQ(f.palette[i].green, i);
        EXPECT_EQ(f.palette[i].blue, i);
        EXPECT_EQ(f.palette[i].reserved, 0);
    }

    MakeColorFormatXRGB8(&f);
    EXPECT_EQ(f.NoneMaskShift, 24);
    EXPECT_EQ(f.NoneMaskWidth, 8);
    EXPECT_EQ(f.alphaMask, 0u);

    // The same record is reused on purpose: the NoneMask left by the XRGB8 preset must be cleared
    // here, and the alpha width set here must be cleared by RGB24 below.
    MakeColorFormatARGB8(&f);
    EXPECT_EQ(f.alphaMask, 0xFF000000u);
    EXPECT_EQ(f.alphaShift, 24);
    EXPECT_EQ(f.NoneMask, 0u);

    MakeColorFormatRGB24(&f);
    EXPECT_EQ(f.bitDepth, 24);
    EXPECT_EQ(f.bytesPerPixel, 3);
    EXPECT_EQ(f.NoneMask, 0u);
    EXPECT_EQ(f.alphaWidth, 0);
}

TEST(ColorValues, ComposeKeepsTopBitsOfEachComponent) {
    ColorFormat f = F565();
    EXPECT_EQ(ComposeColorValue(&f, 255, 255, 255, 0), 0xFFFFu);
    // 7 >> 3, 3 >> 2 and 7 >> 3 are all 0: values below one step of a channel vanish, without
    // rounding up.
    EXPECT_EQ(ComposeColorValue(&f, 7, 3, 7, 0), 0u);
    // 0x308 is cut to 8, and 8 >> 3 = 1 lands at bit 11 as 0x0800.
    EXPECT_EQ(ComposeColorValue(&f, 0x300 | 8, 0, 0, 0), 0x0800u);  // only the low 8 bits of a component
    ColorFormat a = Argb();
    EXPECT_EQ(ComposeColorValue(&a, 1, 2, 3, 4), 0x04010203u);
}

TEST(ColorValues, WideChannelsComposeAndSplitFullRange) {
    ColorFormat f = FromMasks(32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);  // A2R10G10B10
    uint32_t v = ComposeColorValue(&f, 255, 128, 0, 255);
    EXPECT_EQ(v >> 20 & 0x3FF, 0x3FFu);
    // 128 is widened to ten bits as 128 << 2 | 128 >> 6 = 0x200 | 2, and the split below brings it
    // back to 128.
    EXPECT_EQ(v >> 10 & 0x3FF, 0x202u);  // 10000000 repeated downward
    EXPECT_EQ(v & 0x3FF, 0u);
    EXPECT_EQ(v >> 30, 3u);
    int r, g, b, a;
    SplitColorValue(&f, v, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(a, 255);
}

TEST(ColorValues, SplitScalesToFullRange) {
    ColorFormat f = F565();
    int r, g, b, a = -1;
    // 0x8410 holds red 16, green 32 and blue 16. Scaling gives 16 * 255 / 31 = 131 and 32 * 255 /
    // 63 = 129, both rounded down. Alpha starts at -1 to show that a missing channel is written as
    // 0.
    SplitColorValue(&f, 0x8410, &r, &g, &b, &a);
    EXPECT_EQ(r, 131);
    EXPECT_EQ(g, 129);
    EXPECT_EQ(b, 131);
    EXPECT_EQ(a, 0);
    // Null outputs are allowed, for callers that want only some of the channels.
    SplitColorValue(&f, 0xFFFF, &r, nullptr, nullptr, nullptr);
    EXPECT_EQ(r, 255);
}

// A channel of width 0 has no largest value to scale by and must simply give 0.
TEST(ColorValues, SplitOfAnAbsentChannelIsZero) {
    ColorFormat f = FromMasks(16, 0xF800, 0x07E0, 0, 0);
    int r, g, b;
    SplitColorValue(&f, 0xFFFF, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
}

TEST(ColorValues, ConvertShiftsWithoutReplication) {
    ColorFormat r565 = F565(), xrgb = Xrgb(), argb = Argb();
    // The destination format comes first. Full 565 white becomes F8 FC F8 since the low bits are
    // filled with zeros, and the top byte is FF because the destination's NoneMask bits are set.
    EXPECT_EQ(ConvertColorValue(&xrgb, &r565, 0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(ConvertColorValue(&argb, &xrgb, 0x00123456), 0xFF123456u);
    EXPECT_EQ(ConvertColorValue(&xrgb, &argb, 0x40123456), 0xFF123456u);
    // FF >> 3 = 31, 80 >> 2 = 32 and 40 >> 3 = 8 (bytes in hex) pack to F800 | 0400 | 0008 =
    // 0xFC08.
    EXPECT_EQ(ConvertColorValue(&r565, &xrgb, 0x00FF8040), 0xFC08u);
}

TEST(ScreenColorValues, NearestPaletteEntryLowestIndexWins) {
    uint8_t palette[256][4] = {};
    for (int i = 0; i < 256; i++) palette[i][0] = palette[i][1] = palette[i][2] = 200;  // all far away
    // Entries 5 and 9 hold the same colour, so the search has a tie to settle.
    palette[5][0] = palette[9][0] = 10;
    palette[5][1] = palette[9][1] = 20;
    palette[5][2] = palette[9][2] = 30;
    ScreenColorSource s{8, 8, 0, nullptr, nullptr, nullptr, palette};
    EXPECT_EQ(MakeScreenColorValueFrom(s, 10, 20, 30), 5u);
    EXPECT_EQ(MakeScreenColorValueFrom(s, 12, 21, 30), 5u);
    int r = -1, g = -1, b = -1;
    // 256 is past the last palette index: the call reports -1 and leaves the outputs at their -1.
    EXPECT_EQ(SplitScreenColorValueFrom(s, 256, &r, &g, &b), -1);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(SplitScreenColorValueFrom(s, 9, &r, &g, &b), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST(ScreenColorValues, SoftwareRenderingChoosesTheStandardFormat) {
    ColorFormat screen = Xrgb(), std16 = F565(), std32 = Xrgb();
    ScreenColorSource s{32, 16, 1, &screen, &std16, &std32, nullptr};
    // The 16-bit standard format is used although the screen has 32 bits; without software
    // rendering the same colour comes out in 32 bits.
    EXPECT_EQ(MakeScreenColorValueFrom(s, 255, 255, 255), 0xFFFFu);
    s.softwareRender = 0;
    EXPECT_EQ(MakeScreenColorValueFrom(s, 255, 255, 255), 0xFFFFFFFFu);
    // Equal depths in software rendering: composing uses the standard format, splitting the screen's.
    ColorFormat screen16 = FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0);
    ScreenColorSource e{16, 16, 1, &screen16, &std16, &std32, nullptr};
    EXPECT_EQ(MakeScreenColorValueFrom(e, 0, 255, 0), 0x07E0u);
    int r, g, b;
    // 0x03E0 is full green in the screen's 555 layout and so gives 255. Read as 565 it would be
    // just 31 of 63.
    SplitScreenColorValueFrom(e, 0x03E0, &r, &g, &b);
    EXPECT_EQ(g, 255);
}

}  // namespace
