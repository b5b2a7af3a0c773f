// The converting blitter: each path in its order (index copy, same format, key to alpha on the
// same layout, the fast pairs, the generic conversion with scaling, dithers, mirroring and
// alpha images) and the two companions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "color_format_fixtures.h"
#include "image/color_format.h"
#include "image/convert_blt.h"

namespace {

// Runs ConvertBltImage on tiny pixel buffers and compares the results with values worked out by
// hand. Most tests go through ConvertRow, which converts a single row, while those needing several
// rows, an alpha image or their own pitches call the blitter directly. The formats and flags of a
// call decide which path it takes, so the same pair of formats may be copied, converted by a fast
// routine or sent through the generic code. Later tests compare the vector levels with the generic
// path and check the alpha-bit and edge-extension helpers.
ColorFormat Rgb24() {
    ColorFormat f{};
    MakeColorFormatRGB24(&f);
    return f;
}
// PaletteEntry lists blue, green, red, reserved, so index 3 has blue 3, green 252 and red 3 ^ 0x55
// = 0x56. Blue alone already differs for each index, so a mixed-up index changes the colour.
ColorFormat Pal8() {
    ColorFormat f{};
    MakeColorFormatPal8(&f);
    for (int i = 0; i < 256; i++)
        f.palette[i] = PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x55), 0};
    return f;
}

// Bytes of n pixels of the given size from their values.
std::vector<uint8_t> Pixels(int bytes, std::initializer_list<uint32_t> values) {
    // Low byte first, so the 16-bit value 0x7C1F becomes 1F 7C. PixelAt below puts the bytes
    // together again the same way.
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < bytes; i++) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}
uint32_t PixelAt(const std::vector<uint8_t>& buf, int bytes, int i) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; k++) v |= uint32_t(buf[size_t(i) * bytes + k]) << (8 * k);
    return v;
}

// The blitter's trailing arguments with everything off, so that a test names only what it changes.
// Designated initialisers must follow the order of declaration.
struct Options {
    int mirror = 0, keyToAlpha = 0;
    // Key to alpha reads this as a 0x00RRGGBB colour; key transparency compares it with the raw
    // source pixel, which is an index for a palette source.
    uint32_t key = 0;
    int dither = 0, alphaOnly = 0, alphaFromRed = 0, keyTransparency = 0;
};

// Converts one row of pixels and returns the destination row's values.
std::vector<uint32_t> ConvertRow(const ColorFormat& src, const std::vector<uint8_t>& srcBytes,
                                 const ColorFormat& dst, Options o = {}, uint32_t destFill = 0,
                                 int* result = nullptr) {
    // The width follows from the byte count, so srcBytes must hold whole pixels.
    int n = int(srcBytes.size() / src.bytesPerPixel);
    std::vector<uint8_t> out(size_t(n) * dst.bytesPerPixel, 0);
    // Fills the row with a known value first; pixels that key transparency skips keep it and can
    // be recognised.
    for (int i = 0; i < n; i++)
        for (int k = 0; k < dst.bytesPerPixel; k++)
            out[size_t(i) * dst.bytesPerPixel + k] = uint8_t(destFill >> (8 * k));
    Rect r{0, 0, n, 1};
    // Both pitches are the full buffer sizes, since there is just one row. No alpha image is
    // passed; tests that need one call the blitter themselves.
    int res = ConvertBltImage(out.data(), int(out.size()), &dst, srcBytes.data(), int(srcBytes.size()), &src,
                              nullptr, 0, nullptr, 0, 0, &r, o.mirror, o.keyToAlpha, o.key, o.dither,
                              o.alphaOnly, o.alphaFromRed, o.keyTransparency);
    if (result) *result = res;
    std::vector<uint32_t> values;
    for (int i = 0; i < n; i++) values.push_back(PixelAt(out, dst.bytesPerPixel, i));
    return values;
}

TEST(ConvertBltPaths, EmptyRectangleWritesNothing) {
    ColorFormat f = Xrgb();
    uint32_t src = 1, dst = 7;
    // Left equals right, so the rectangle has no width. The call must return -1 and leave the 7 in
    // place.
    Rect r{3, 0, 3, 1};
    EXPECT_EQ(ConvertBltImage(&dst, 4, &f, &src, 4, &f, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0),
              -1);
    EXPECT_EQ(dst, 7u);
}

TEST(ConvertBltPaths, IndexCopyReturnsHighestIndexAndRefusesOtherSources) {
    ColorFormat p = Pal8();
    int result = 0;
    auto row = ConvertRow(p, {3, 200, 17}, p, {}, 0, &result);
    // The return value is the largest index copied, not a plain success code.
    EXPECT_EQ(result, 200);
    EXPECT_EQ(row, (std::vector<uint32_t>{3, 200, 17}));
    row = ConvertRow(p, {3, 200, 17}, p, Options{.mirror = 1});
    EXPECT_EQ(row, (std::vector<uint32_t>{17, 200, 3}));
    // Without key transparency, an 8-bit destination needs an 8-bit source; a 565 source gives -1.
    ConvertRow(F565(), Pixels(2, {1, 2}), p, {}, 0, &result);
    EXPECT_EQ(result, -1);
}

TEST(ConvertBltPaths, SameFormatCopiesMirrorsAndSkipsKey) {
    ColorFormat f = Xrgb();
    EXPECT_EQ(ConvertRow(f, Pixels(4, {1, 2, 3}), f, Options{.mirror = 1}), (std::vector<uint32_t>{3, 2, 1}));
    // The comparison covers all 32 bits: 0xFFFF00FF differs from the key in its top byte and is
    // copied, while 0x00FF00FF leaves the fill value.
    auto row = ConvertRow(f, Pixels(4, {0x00FF00FF, 0xFFFF00FF, 5}), f,
                          Options{.key = 0x00FF00FF, .keyTransparency = 1}, 0xAAAAAAAA);
    EXPECT_EQ(row, (std::vector<uint32_t>{0xAAAAAAAA, 0xFFFF00FF, 5}));
    // The NoneMask is not compared: an X1R5G5B5 copy into R5G5B5 without it is a plain copy.
    ColorFormat noX = F555();
    // The formats now differ in NoneMask alone. A conversion would be free to set the top bit, but
    // a copy leaves 0x1234 as it is.
    noX.NoneMask = 0;
    EXPECT_EQ(ConvertRow(F555(), Pixels(2, {0x1234}), noX), (std::vector<uint32_t>{0x1234}));
}

TEST(ConvertBltPaths, KeyToAlphaOnTheSameLayout) {
    auto row = ConvertRow(Xrgb(), Pixels(4, {0x00FF00FF, 0x00FF00FE, 0x12FF00FF}), Argb(),
                          Options{.keyToAlpha = 1, .key = 0x00FF00FF});
    // The source's top byte is left out of the comparison, so 0x12FF00FF counts as a key pixel
    // too. Key pixels get alpha 0 and others alpha FF.
    EXPECT_EQ(row, (std::vector<uint32_t>{0x00FF00FF, 0xFFFF00FE, 0x00FF00FF}));
    // 16-bit: the unused top bit of the source does not hide a key pixel.
    row = ConvertRow(F555(), Pixels(2, {0x7C1F, 0xFC1F, 0x001F}), FA555(),
                     Options{.keyToAlpha = 1, .key = 0x00FF00FF});
    // The key colour is 0x7C1F in this layout. 0xFC1F matches it as well and loses its top bit,
    // while the other pixel gains alpha and becomes 0x801F.
    EXPECT_EQ(row, (std::vector<uint32_t>{0x7C1F, 0x7C1F, 0x801F}));
    row = ConvertRow(Xrgb(), Pixels(4, {0x00FF00FF, 1}), Argb(),
                     Options{.mirror = 1, .keyToAlpha = 1, .key = 0x00FF00FF});
    // Mirroring and keying work together: the key pixel moves to the end and keeps its alpha of 0.
    EXPECT_EQ(row, (std::vector<uint32_t>{0xFF000001, 0x00FF00FF}));
}

// Every fast pair against the value its formula gives.
TEST(ConvertBltPaths, FastPairsWriteTheirFormulas) {
    ColorFormat pal = Pal8();
    pal.palette[1] = PaletteEntry{0x33, 0x66, 0x99, 0};  // 0x00996633
    pal.palette[2] = PaletteEntry{0xFF, 0x00, 0xFF, 0};  // the key 0x00FF00FF
    // The colour 99 66 33 packs to 565 as 19 << 11 | 25 << 5 | 6 = 0x9B26, and to 555 as 19 << 10
    // | 12 << 5 | 6 = 0x4D86. The unused top bits depend on the pair: palette and 24-bit sources
    // set them, whereas 565 to 555 and 565 to xrgb leave them clear. From 555 to 565, green 1
    // becomes 3, hence 0x0060.
    struct Case {
        const char* name;
        ColorFormat src, dst;
        std::vector<uint8_t> in;
        int keyToAlpha;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"pal8>565", pal, F565(), {1}, 0, {0x9B26}},
        {"pal8>555", pal, F555(), {1}, 0, {0x8000 | 0x4D86}},
        {"pal8>xrgb", pal, Xrgb(), {1}, 0, {0xFF996633}},
        {"rgb24>565", Rgb24(), F565(), {0x33, 0x66, 0x99}, 0, {0x9B26}},
        {"rgb24>555", Rgb24(), F555(), {0x33, 0x66, 0x99}, 0, {0x8000 | 0x4D86}},
        {"rgb24>xrgb", Rgb24(), Xrgb(), {0x33, 0x66, 0x99}, 0, {0xFF996633}},
        {"rgb24>argb", Rgb24(), Argb(), {0x33, 0x66, 0x99}, 0, {0xFF996633}},
        {"xrgb>565", Xrgb(), F565(), Pixels(4, {0x77996633}), 0, {0x9B26}},
        {"565>rgb24", F565(), Rgb24(), Pixels(2, {0xFFFF}), 0, {0xF8FCF8}},
        {"565>xrgb", F565(), Xrgb(), Pixels(2, {0xFFFF}), 0, {0x00F8FCF8}},
        {"565>555", F565(), F555(), Pixels(2, {0xFFFF}), 0, {0x7FFF}},
        {"555>565", F555(), F565(), Pixels(2, {0x0020}), 0, {0x0060}},
        {"pal8>a555 key", pal, FA555(), {1, 2}, 1, {0x8000 | 0x4D86, 0x7C1F}},
        {"pal8>argb key", pal, Argb(), {1, 2}, 1, {0xFF996633, 0x00FF00FF}},
        {"rgb24>a555 key",
         Rgb24(),
         FA555(),
         {0x33, 0x66, 0x99, 0xFF, 0x00, 0xFF},
         1,
         {0x8000 | 0x4D86, 0x7C1F}},
        {"rgb24>argb key",
         Rgb24(),
         Argb(),
         {0x33, 0x66, 0x99, 0xFF, 0x00, 0xFF},
         1,
         {0xFF996633, 0x00FF00FF}},
        {"565>a555 key", F565(), FA555(), Pixels(2, {0x9B26, 0xF81F}), 1, {0x8000 | 0x4D86, 0x7C1F}},
    };
    for (const Case& c : cases) {
        Options o;
        o.keyToAlpha = c.keyToAlpha;
        // The key is the same for all cases, but its colour appears only in the inputs of those
        // that turn key to alpha on.
        o.key = 0x00FF00FF;
        EXPECT_EQ(ConvertRow(c.src, c.in, c.dst, o), c.expected) << c.name;
    }
}

TEST(ConvertBltPaths, FastPathExamplesFromPaletteAndKeyedRgb24) {
    ColorFormat pal = Pal8();
    pal.palette[0] = PaletteEntry{0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(ConvertRow(pal, {0}, F565()), (std::vector<uint32_t>{0xFFFF}));
    // 565 to 555 leaves the unused top bit clear, even for white.
    EXPECT_EQ(ConvertRow(F565(), Pixels(2, {0xFFFF}), F555())[0] & 0x8000, 0u);
    // The second pixel has blue FE instead of FF; one step away from the key is enough to stay
    // opaque.
    auto row = ConvertRow(Rgb24(), {0xFF, 0x00, 0xFF, 0xFE, 0x00, 0xFF}, Argb(),
                          Options{.keyToAlpha = 1, .key = 0x00FF00FF});
    EXPECT_EQ(row[0] >> 24, 0u);
    EXPECT_EQ(row[1] >> 24, 0xFFu);
}

TEST(ConvertBltGeneric, WideningMapsLargestToLargest) {
    // X1R5G5B5 into A8R8G8B8 has no fast pair: the generic path widens.
    auto row = ConvertRow(F555(), Pixels(2, {31u << 10, 16u << 10, 1u << 10}), Argb());
    // Five bits widen by 255 / 31, rounded down: 31 gives 255, 16 gives 131 and 1 gives 8. The
    // source has no alpha, so the result is opaque.
    EXPECT_EQ(row[0], 0xFFFF0000u);
    EXPECT_EQ(row[1], 0xFF000000u | 131u << 16);
    EXPECT_EQ(row[2], 0xFF000000u | 8u << 16);
}

TEST(ConvertBltGeneric, OrderedDitherFollowsTheBayerThresholds) {
    ColorFormat src = Xrgb(), dst = F565();
    // Red 0x84 is 132 = 16 * 8 + 4, exactly halfway between the five-bit values 16 and 17.
    std::vector<uint32_t> in(16, 0x00840000);
    std::vector<uint8_t> bytes;
    for (uint32_t v : in)
        for (int k = 0; k < 4; k++) bytes.push_back(uint8_t(v >> (8 * k)));
    std::vector<uint16_t> out(16);
    Rect r{0, 0, 4, 4};
    ConvertBltImage(out.data(), 8, &dst, bytes.data(), 16, &src, nullptr, 0, nullptr, 0, 0, &r, 0, 0, 0, 1, 0,
                    0, 0);
    // The remainder 4 rounds up where it is greater than the threshold. That is true for 8 of the
    // 16 pixels, so the block averages the 16.5 it stands for.
    const int thresholds[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
    for (int i = 0; i < 16; i++) EXPECT_EQ(out[i] >> 11, thresholds[i] < 4 ? 17 : 16) << "pixel " << i;
}

TEST(ConvertBltGeneric, ErrorCarryDitherAlternates) {
    auto row =
        ConvertRow(Xrgb(), Pixels(4, {0x840000, 0x840000, 0x840000, 0x840000}), F565(), Options{.dither = 2});
    // The first pixel gives 16 and carries its remainder 4; 4 + 4 = 8 lifts the second to 17 with
    // nothing left over, and the pattern starts again.
    EXPECT_EQ(row[0] >> 11, 16u);
    EXPECT_EQ(row[1] >> 11, 17u);
    EXPECT_EQ(row[2] >> 11, 16u);
    EXPECT_EQ(row[3] >> 11, 17u);
    // A channel at its top is limited to its mask, never carried into the next one.
    row = ConvertRow(Xrgb(), Pixels(4, {0xFFFFFF, 0xFFFFFF}), F565(), Options{.dither = 2});
    EXPECT_EQ(row[1], 0xFFFFu);
}

TEST(ConvertBltGeneric, OnlyBlueWidthDifferingStillScales) {
    // Red and green keep the masks of 565 and just blue is wider, so a check of the other two
    // widths alone would wrongly skip the scaling. Blue 31 must become FF.
    ColorFormat dst = FromMasks(32, 0x0000F800, 0x000007E0, 0x00FF0000, 0);
    auto row = ConvertRow(F565(), Pixels(2, {0x001F}), dst);
    EXPECT_EQ(row[0] & 0x00FF0000, 0x00FF0000u);
}

TEST(ConvertBltGeneric, AlphaFromImageRedAndAlone) {
    ColorFormat src = Xrgb(), dst = Argb(), grey{};
    MakeColorFormatGrey8(&grey);
    // The alpha image is 8-bit with a grey palette, so each byte stands for its own value of red
    // and therefore of alpha.
    std::vector<uint8_t> bytes = Pixels(4, {0x00102030, 0x00405060});
    std::vector<uint8_t> alpha = {0x80, 0xFF};
    std::vector<uint32_t> out(2, 0);
    Rect r{0, 0, 2, 1};
    ConvertBltImage(out.data(), 8, &dst, bytes.data(), 8, &src, alpha.data(), 2, &grey, 0, 0, &r, 0, 0, 0, 0,
                    0, 0, 0);
    EXPECT_EQ(out[0], 0x80102030u);
    EXPECT_EQ(out[1], 0xFF405060u);
    // The same call with alphaOnly set: the alpha is still taken from the image, but the colour
    // channels come out as 0.
    ConvertBltImage(out.data(), 8, &dst, bytes.data(), 8, &src, alpha.data(), 2, &grey, 0, 0, &r, 0, 0, 0, 0,
                    1, 0, 0);
    EXPECT_EQ(out[0], 0x80000000u);

    auto row = ConvertRow(Xrgb(), Pixels(4, {0x00AB0000}), Argb(), Options{.alphaFromRed = 1});
    EXPECT_EQ(row[0], 0xABAB0000u);
}

// Generic conversions worked out by hand from the channel formulas: widening spreads the value
// so the largest maps to the largest, narrowing drops low bits, alpha comes from the alpha
// image's red (through its palette when it has 8 bits), from the converted red, or is full when
// the source has none; key to alpha compares the converted colour with the key's.
TEST(ConvertBltGeneric, CasesFromTheChannelFormulas) {
    ColorFormat grey{}, rgb24 = Rgb24(), pal = Pal8();
    MakeColorFormatGrey8(&grey);
    pal.palette[9] = PaletteEntry{0x00, 0x00, 0x5A, 0};  // the alpha image's red through its palette
    ColorFormat a1555 = FromMasks(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    ColorFormat argb4 = FromMasks(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    // A single pixel per case. 565 value 0x00FF has green 7, which widens to 7 * 255 / 63 = 0x1C.
    // It equals the low half of the key but not the whole key, so it is still written. Narrowing
    // 9F1F2F3F to four bits per channel keeps the upper digit of each byte, 0x9123.
    struct Case {
        const char* name;
        ColorFormat src, dst;
        uint32_t in;
        // Null means the case has no alpha image, and the alpha value is then unused.
        const ColorFormat* alphaFormat;  // with an alpha image of one pixel `alpha`
        uint32_t alpha;
        Options o;
        uint32_t expected;
    } cases[] = {
        {"alpha from red ignores the alpha image", Xrgb(), Argb(), 0x00112233, &rgb24, 0xFF445566,
         Options{.alphaFromRed = 1}, 0x11112233},
        {"alpha from red of a widened red", F565(), Argb(), 0x8000, &grey, 0x33, Options{.alphaFromRed = 1},
         0x83830000},
        {"key transparency keeps the whole key with key to alpha", F565(), Argb(), 0x00FF, nullptr, 0,
         Options{.keyToAlpha = 1, .key = 0x00FF00FF, .keyTransparency = 1}, 0xFF001CFF},
        {"key to alpha on a widened key colour", F565(), Argb(), 0xF81F, nullptr, 0,
         Options{.keyToAlpha = 1, .key = 0x00FF00FF}, 0x00FF00FF},
        {"alpha from a grey image", F565(), Argb(), 0x07E0, &grey, 0x7F, {}, 0x7F00FF00},
        {"alpha from a palette image", Xrgb(), Argb(), 0x00010203, &pal, 9, {}, 0x5A010203},
        {"alpha image narrowed to four bits", rgb24, argb4, 0x00FF8010, &grey, 0xAB, {}, 0xAF81},
        {"one alpha bit widened", a1555, Argb(), 0x8000 | 16u << 10, nullptr, 0, {}, 0xFF830000},
        {"alpha only keeps the image's alpha", Xrgb(), Argb(), 0x00FFFFFF, &grey, 0x40,
         Options{.alphaOnly = 1}, 0x40000000},
        {"narrowing drops low bits", Argb(), argb4, 0x9F1F2F3F, nullptr, 0, {}, 0x9123},
        {"no alpha in the destination", Argb(), F565(), 0x80FFFFFF, nullptr, 0, {}, 0xFFFF},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> in = Pixels(c.src.bytesPerPixel, {c.in});
        // Large enough for a 32-bit pixel and zero at first, so a 16-bit result fills the low half
        // and can be compared as it stands.
        uint32_t out = 0;
        int alphaBytes = c.alphaFormat ? c.alphaFormat->bytesPerPixel : 0;
        // Never empty, as the size is passed as the alpha pitch even when the pointer is null.
        std::vector<uint8_t> alpha = Pixels(alphaBytes ? alphaBytes : 1, {c.alpha});
        Rect r{0, 0, 1, 1};
        ConvertBltImage(&out, 4, &c.dst, in.data(), int(in.size()), &c.src,
                        c.alphaFormat ? alpha.data() : nullptr, int(alpha.size()), c.alphaFormat, 0, 0, &r,
                        c.o.mirror, c.o.keyToAlpha, c.o.key, c.o.dither, c.o.alphaOnly, c.o.alphaFromRed,
                        c.o.keyTransparency);
        EXPECT_EQ(out, c.expected) << c.name << std::hex << ": 0x" << out;
    }
}

TEST(ConvertBltGeneric, KeyTransparencyMirrorAndPaletteSources) {
    // Key transparency leaves the destination where the raw source equals the key.
    auto row = ConvertRow(Rgb24(), {1, 2, 3, 4, 5, 6}, Argb(),
                          Options{.key = 0xFF030201, .keyTransparency = 1}, 0x11111111);
    // Bytes 1, 2, 3 read as 0x030201. The FF at the top of the key does not stop a 24-bit pixel
    // from matching it.
    EXPECT_EQ(row, (std::vector<uint32_t>{0x11111111, 0xFF060504}));
    // For a palette source the index is compared.
    ColorFormat pal = Pal8();
    row = ConvertRow(pal, {7, 8}, F565(), Options{.key = 7, .keyTransparency = 1}, 0x2222);
    // Index 7 is the key, so the fill value survives here.
    EXPECT_EQ(row[0], 0x2222u);
    // Mirror on the generic path.
    row = ConvertRow(F555(), Pixels(2, {31u << 10, 31}), Argb(), Options{.mirror = 1});
    EXPECT_EQ(row, (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000}));
    // An 8-bit destination without index copy takes the low byte.
    row = ConvertRow(Xrgb(), Pixels(4, {0x00000042}), pal, Options{.key = 5, .keyTransparency = 1});
    EXPECT_EQ(row[0], 0x42u);
}

// The 2 x 2 block holding 5, 6, 8, 9 goes to the lower right corner of a 4 x 4 destination, and
// every pixel around it must stay 0xEEEE.
TEST(ConvertBltGeneric, RectangleAndDestinationPointAreHonoured) {
    ColorFormat f = Xrgb(), g = F565();
    std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3x3
    std::vector<uint16_t> dst(16, 0xEEEE);                    // 4x4
    Rect r{1, 1, 3, 3};
    ConvertBltImage(dst.data(), 8, &g, src.data(), 12, &f, nullptr, 0, nullptr, 2, 2, &r, 0, 0, 0, 0, 0, 0,
                    0);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            uint16_t expected = 0xEEEE;
            // Destination (2,2) takes source (1,1), hence the - 1 in both directions. The small
            // values sit in blue alone, where 565 drops three bits: 5 and 6 become 0, 8 and 9
            // become 1.
            if (x >= 2 && y >= 2) expected = uint16_t(src[(y - 1) * 3 + (x - 1)] >> 3);
            EXPECT_EQ(dst[y * 4 + x], expected) << x << "," << y;
        }
}

// The common pairs run whole registers at a time. At every vector level, for widths around the
// register sizes and with and without gaps between rows, they must write exactly what the
// generic conversion writes (reached here by key transparency with a key no pixel has), and
// nothing beyond the rectangle.
TEST(ConvertBltVectorRows, EveryLevelMatchesTheGenericConversion) {
    struct Pair {
        const char* name;
        ColorFormat src, dst;
    } pairs[] = {
        {"rgb24>xrgb", Rgb24(), Xrgb()}, {"rgb24>argb", Rgb24(), Argb()}, {"xrgb>argb", Xrgb(), Argb()},
        {"argb>xrgb", Argb(), Xrgb()},   {"xrgb>565", Xrgb(), F565()},    {"argb>565", Argb(), F565()},
        {"xrgb>555", Xrgb(), F555()},    {"argb>555", Argb(), F555()},
    };
    const uint32_t key = 0x00ABCDEF;
    // Asking for more than exists yields the highest level in force, which bounds the loop and is
    // restored at the end.
    const int best = SetConvertBltVectorLevel(99);
    // A fixed seed and a simple generator give the same bytes in each run, so a failure can be
    // repeated.
    uint32_t seed = 12345;
    for (int level = 0; level <= best; level++) {
        ASSERT_EQ(SetConvertBltVectorLevel(level), level);
        for (const Pair& p : pairs)
            for (int width : {1, 7, 15, 16, 17, 18, 31, 33, 50, 67})
                for (int gap : {0, 5}) {
                    const int height = 3, sb = p.src.bytesPerPixel, db = p.dst.bytesPerPixel;
                    // The gap is counted in pixels, so a width of 7 with gap 5 has rows 12 pixels
                    // apart.
                    const int srcPitch = width * sb + gap * sb, dstPitch = width * db + gap * db;
                    std::vector<uint8_t> src(size_t(srcPitch) * height);
                    for (uint8_t& b : src) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
                    // Flips the lowest bit of a pixel that happens to equal the key. Otherwise the
                    // generic run would skip it and the two results would differ for no fault of
                    // the fast rows.
                    for (size_t i = 0; i + sb <= src.size(); i += sb)
                        if (LoadPixelBytes(&src[i], sb) == (key & (sb == 4 ? 0xFFFFFFFF : 0xFFFFFF)))
                            src[i] ^= 1;
                    // Both buffers start as EE, so a write into the gap by one of the paths shows
                    // up as a difference.
                    std::vector<uint8_t> fast(size_t(dstPitch) * height, 0xEE), generic = fast;
                    Rect r{0, 0, width, height};
                    ConvertBltImage(fast.data(), dstPitch, &p.dst, src.data(), srcPitch, &p.src, nullptr, 0,
                                    nullptr, 0, 0, &r, 0, 0, key, 0, 0, 0, 0);
                    // Only the last argument differs from the call above: key transparency forces
                    // the generic path.
                    ConvertBltImage(generic.data(), dstPitch, &p.dst, src.data(), srcPitch, &p.src, nullptr,
                                    0, nullptr, 0, 0, &r, 0, 0, key, 0, 0, 0, 1);
                    ASSERT_EQ(fast, generic)
                        << p.name << " level " << level << " width " << width << " gap " << gap;
                }
    }
    SetConvertBltVectorLevel(best);
}

TEST(ConvertBltCompanions, AlphaBitsOnlyWhereThereIsNoneMask) {
    ColorFormat x = Xrgb(), a = Argb(), x555 = F555();
    std::vector<uint32_t> px(6, 0x00123456);
    // Left and right, and top and bottom, are swapped. The call must reorder the caller's own
    // rectangle to (0,0)-(2,1).
    Rect r{2, 1, 0, 0};  // put in order in place
    SetImageRectAlphaBits(&r, px.data(), 12, &x, 255);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[1], 0xFF123456u);
    // x = 2 lies just past the right edge, so its top byte stays 0.
    EXPECT_EQ(px[2], 0x00123456u);
    Rect all{0, 0, 3, 2};
    std::vector<uint32_t> q(6, 0x00123456);
    SetImageRectAlphaBits(&all, q.data(), 12, &a, 255);
    // This format's top byte is alpha rather than NoneMask, and so it is left alone.
    EXPECT_EQ(q[5], 0x00123456u);
    std::vector<uint16_t> s(2, 0x1234);
    Rect one{0, 0, 2, 1};
    SetImageRectAlphaBits(&one, s.data(), 4, &x555, 255);
    // The one spare bit of 555 is set: 0x1234 | 0x8000 = 0x9234.
    EXPECT_EQ(s[1], 0x9234);
}

TEST(ConvertBltCompanions, EdgePixelsCopyOutward) {
    std::vector<uint32_t> px(16, 0);  // 4x4, rectangle (1,1)-(3,3)
    // The four pixels inside the rectangle get different values, so each border pixel shows which
    // neighbour it was copied from.
    px[5] = 1;
    px[6] = 2;
    px[9] = 3;
    px[10] = 4;
    Rect r{1, 1, 3, 3};
    // A pitch of 16 bytes, 4 bytes per pixel, and one pixel of extension on each of the four
    // sides.
    ExtendRectEdgePixels(px.data(), 16, &r, 4, 1, 1, 1, 1);
    EXPECT_EQ(px[4], 1u);
    EXPECT_EQ(px[7], 2u);
    // Index 1 is (1,0), directly above the 1 at (1,1); index 13 is (1,3), directly below the 3 at
    // (1,2).
    EXPECT_EQ(px[1], 1u);
    EXPECT_EQ(px[2], 2u);
    EXPECT_EQ(px[13], 3u);
    EXPECT_EQ(px[14], 4u);
    EXPECT_EQ(px[0], 0u);  // corners stay
}

}  // namespace
