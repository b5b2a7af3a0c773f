// DIBs in memory: the 24-bit info from rows, DIB to GraphImage (direct and drawn), GraphImage
// to DIB, sections, and our own drawing of every DIB kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "image/color_format.h"
#include "image/dib_convert.h"
#include "image/graph_image.h"
#include "test_support.h"

namespace {

// A bitmap info block with the given header and then the given u32 values (masks or colours).
std::vector<uint8_t> Info(int width, int height, int bits, uint32_t compression,
                          std::initializer_list<uint32_t> table = {}, uint32_t clrUsed = 0) {
    // The block starts zeroed, so colour entries beyond the given table read as black.
    std::vector<uint8_t> info(kBitmapInfoMaxSize, 0);
    DibHeader h{};
    h.size = 40;
    h.width = width;
    h.height = height;
    h.planes = 1;
    h.bitCount = uint16_t(bits);
    h.compression = compression;
    h.clrUsed = clrUsed;
    WriteDibHeader(info.data(), h);
    // Masks and colour entries both begin right after the 40-byte header. Written low byte first,
    // 0x00FF0000 becomes 00 00 FF 00, which as a colour entry (blue, green, red, reserved) is red.
    size_t at = 40;
    for (uint32_t v : table) {
        for (int i = 0; i < 4; i++) info[at + i] = uint8_t(v >> (8 * i));
        at += 4;
    }
    return info;
}

// Pixels are stored blue, green, red, so the result reads as 0xRRGGBB: bytes 07 08 09 give
// 0x090807. Rows are stepped by the pitch, which skips their padding.
uint32_t Rgb24At(const GraphImage& g, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(g.pixels) + size_t(y) * g.pitch + size_t(x) * 3;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

TEST(DibHeaderFields, WriteAndReadAreLittleEndian) {
    uint8_t block[40];
    // The height of -7 is 0xFFFFFFF9 in two's complement, so byte 8 must be F9 and byte 11 FF;
    // this catches a writer that loses the sign.
    DibHeader h{40, 0x01020304, -7, 1, 24, 3, 99, 1, 2, 16, 5};
    WriteDibHeader(block, h);
    EXPECT_EQ(block[4], 0x04);
    EXPECT_EQ(block[7], 0x01);
    EXPECT_EQ(block[8], 0xF9);
    EXPECT_EQ(block[11], 0xFF);
    EXPECT_EQ(block[14], 24);
    DibHeader back = ReadDibHeader(block);
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(DibFromRows, Rgb24RowsArePaddedAndTopDown) {
    // Source rows are packed, 5 x 3 = 15 bytes each, and numbered 1 to 30. DIB rows are padded to
    // a multiple of four, so the second row moves to offset 16 and bytes 15 and 31 become zero.
    std::vector<uint8_t> rows(15 * 2);
    for (size_t i = 0; i < rows.size(); i++) rows[i] = uint8_t(i + 1);
    std::vector<uint8_t> info(kBitmapInfoMaxSize);
    void* out = nullptr;
    ASSERT_EQ(MakeBitmapInfo24FromRows(info.data(), 5, 2, 0, rows.data(), &out), 0);
    DibHeader h = ReadDibHeader(info.data());
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, 5);
    // A negative height marks the rows as top-down.
    EXPECT_EQ(h.height, -2);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.compression, 0u);
    const uint8_t* p = static_cast<const uint8_t*>(out);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[14], 15);
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(p[16], 16);
    EXPECT_EQ(p[31], 0);
    FreeTracked(out);
    // On failure the output pointer must be reset: before this call it still holds the address
    // just freed.
    EXPECT_EQ(MakeBitmapInfo24FromRows(info.data(), 0, 2, 0, rows.data(), &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(DibToGraphImage, TopDownBitFieldsPointAtTheCallerBits) {
    // A row is 3 x 2 = 6 bytes, padded to 8, so two rows fill the eight 16-bit values below.
    auto info = Info(3, -2, 16, kDibBitFields, {0xF800, 0x07E0, 0x001F});
    uint16_t bits[8] = {};
    GraphImage g{};
    // A result of 0 means that the image borrows the caller's bits and must not free them; 1 means
    // that it owns new pixels, which need FreeGraphImage.
    EXPECT_EQ(ConvertDibToGraphImage(info.data(), bits, &g, 0), 0);
    EXPECT_EQ(g.pixels, static_cast<void*>(bits));
    EXPECT_EQ(g.pitch, 8u);
    EXPECT_EQ(g.format.greenWidth, 6);
    EXPECT_EQ(g.format.NoneMask, 0u);
    // The last argument asks for a copy even where borrowing would work. Reusing g is fine because
    // the first call gave it nothing to free.
    EXPECT_EQ(ConvertDibToGraphImage(info.data(), bits, &g, 1), 1);
    EXPECT_NE(g.pixels, static_cast<void*>(bits));
    FreeGraphImage(&g);
}

TEST(DibToGraphImage, TopDown32BitIsXrgb) {
    auto info = Info(2, -1, 32, kDibRgb);
    uint32_t bits[2] = {0x00123456, 0x00ABCDEF};
    GraphImage g{};
    EXPECT_EQ(ConvertDibToGraphImage(info.data(), bits, &g, 0), 0);
    EXPECT_EQ(g.format.bitDepth, 32);
    // NoneMask holds the bits that belong to no channel. The pixel read below keeps the top byte
    // at 0 instead of reporting it as opaque.
    EXPECT_EQ(g.format.NoneMask, 0xFF000000u);
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 1, 0), 0x00ABCDEFu);
}

TEST(DibToGraphImage, BottomUp24IsDrawnTopDown) {
    auto info = Info(2, 2, 24, kDibRgb);
    // Each row is 6 bytes plus 2 of padding, bottom row first. Pixel (0,0) therefore comes from 7,
    // 8, 9 in the second stored row, and (1,1) from 4, 5, 6 in the first.
    uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    GraphImage g{};
    // The result is 1 although no copy was asked for: bottom-up rows have to be turned over into
    // new pixels.
    EXPECT_EQ(ConvertDibToGraphImage(info.data(), bits, &g, 0), 1);
    EXPECT_EQ(g.format.bitDepth, 24);
    EXPECT_EQ(Rgb24At(g, 0, 0), 0x090807u);
    EXPECT_EQ(Rgb24At(g, 1, 1), 0x060504u);
    FreeGraphImage(&g);
}

// Every DIB kind without a direct form, drawn into R8G8B8.
TEST(DibDrawing, EveryKindLandsAsRgb24) {
    // Written as 0x00RRGGBB, these serve both as colour table entries and as expected results of
    // Rgb24At.
    uint32_t black = 0x000000, red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF;
    // Some results worked out: the 1-bit byte 0xA0 is 101, so the bottom row is red, black, red.
    // In the 8-bit case index 5 lies past the two table entries and must draw black. The 555 value
    // 0x4000 has red level 16, which widens to 16 x 8 + 4 = 132, or 0x84. The 32-bit masks put red
    // in the lowest byte, so 1, 2, 3, 4 gives 0x00010203 and the 4 is ignored.
    struct Case {
        const char* name;
        std::vector<uint8_t> info;
        // Uncompressed rows are padded to four bytes. In the RLE8 data, 03 01 draws three pixels
        // of index 1, 00 00 ends the row, 02 02 draws two of index 2 and 00 01 ends the picture,
        // so the third pixel of the top row stays black. In the RLE4 data, 00 03 12 30 lists the
        // indices 1, 2, 3 literally, while 02 31 is a run of two that alternates 3 and 1.
        std::vector<uint8_t> bits;
        std::vector<uint32_t> expected;  // 3x2, top row first
    } cases[] = {
        {"1-bit bottom-up",
         Info(3, 2, 1, kDibRgb, {black, red}),
         {0xA0, 0, 0, 0, 0x40, 0, 0, 0},
         {black, red, black, red, black, red}},
        {"4-bit top-down",
         Info(3, -2, 4, kDibRgb, {black, red, green, blue}),
         {0x12, 0x30, 0, 0, 0x21, 0x00, 0, 0},
         {red, green, blue, green, red, black}},
        {"8-bit, short colour table",
         Info(3, -2, 8, kDibRgb, {red, green}, 2),
         {1, 0, 5, 0, 0, 1, 1, 0},
         {green, red, black, red, green, green}},
        {"16-bit 555 widens",
         Info(3, -2, 16, kDibRgb),
         {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0x00, 0x40, 0, 0, 0, 0, 0, 0},
         {red, green, blue, 0x00840000, black, black}},
        {"32-bit bit fields",
         Info(3, -2, 32, kDibBitFields, {0xFF, 0xFF00, 0xFF0000}),
         {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0},
         {red, green, blue, black, 0x00010203, black}},
        {"RLE8",
         Info(3, 2, 8, kDibRle8, {black, red, green}),
         {0x03, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01},
         {green, green, black, red, red, red}},
        {"RLE4 absolute run",
         Info(3, 2, 4, kDibRle4, {black, red, green, blue}),
         {0x00, 0x03, 0x12, 0x30, 0x00, 0x00, 0x02, 0x31, 0x00, 0x01},
         {blue, red, black, red, green, blue}},
    };
    for (Case& c : cases) {
        GraphImage g{};
        DibSource dib{c.info.data(), c.info.size(), c.bits.data(), c.bits.size()};
        ASSERT_EQ(RenderDibToGraphImage24(dib, &g), 0) << c.name;
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(Rgb24At(g, i % 3, i / 3), c.expected[i]) << c.name << " pixel " << i;
        FreeGraphImage(&g);
    }
}

// One picture stored as 555 and as 565, top-down and bottom-up, drawn by every path (the
// loader's R8G8B8 image, sections of 24 and 32 bits, mirrored or not) gives the same colours:
// five- and six-bit channels widen by repeating their top bits, so 31 and 63 become 255.
TEST(DibDrawing, SamePictureSameColoursOnEveryPathAndStorage) {
    // A new colour must widen alike from both depths. Level 28 gives 231 from five bits and, as
    // 57, also 231 from six. Level 16 would not do: 132 from five bits, but 134 from six.
    struct Colour {
        int r, g, b;  // five-bit levels whose widening is the same from five and from six bits
    } picture[7] = {{31, 31, 31}, {0, 0, 0}, {31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {28, 3, 31}, {3, 28, 0}};
    auto level8 = [](int v) { return uint32_t(v << 3 | v >> 2); };
    auto expected = [&](int i) {
        return level8(picture[i].r) << 16 | level8(picture[i].g) << 8 | level8(picture[i].b);
    };
    auto as555 = [](const Colour& c) { return uint32_t(c.r << 10 | c.g << 5 | c.b); };
    // Green gets its sixth bit by repeating its top bit, so 28 becomes 57 and 3 becomes 6.
    auto as565 = [](const Colour& c) { return uint32_t(c.r << 11 | (c.g << 1 | c.g >> 4) << 5 | c.b); };
    struct Storage {
        const char* name;
        uint32_t compression;
        std::initializer_list<uint32_t> masks;
        // A plain function pointer, so the packing lambdas must stay without captures.
        uint32_t (*pack)(const Colour&);
    } storages[] = {
        {"555 plain", kDibRgb, {}, as555},
        {"555 bit fields", kDibBitFields, {0x7C00, 0x03E0, 0x001F}, as555},
        {"565 bit fields", kDibBitFields, {0xF800, 0x07E0, 0x001F}, as565},
    };
    ColorFormat xrgb{};
    MakeColorFormatXRGB8(&xrgb);
    for (const Storage& st : storages)
        for (int height : {-2, 2}) {
            // Row 0 holds the picture, row 1 the same colours in reverse; 16 bytes per stored row.
            std::vector<uint8_t> bits(32, 0);
            for (int y = 0; y < 2; y++) {
                // Positive heights store the bottom row first, so picture row 0 goes to stored row
                // 1.
                int stored = height < 0 ? y : 1 - y;
                for (int x = 0; x < 7; x++) {
                    // Reversing the second row makes a vertical flip show up as wrong colours, as
                    // a missed mirror would.
                    uint32_t v = st.pack(picture[y == 0 ? x : 6 - x]);
                    bits[stored * 16 + x * 2] = uint8_t(v);
                    bits[stored * 16 + x * 2 + 1] = uint8_t(v >> 8);
                }
            }
            auto info = Info(7, height, 16, st.compression, st.masks);
            // Reads the output as top-down whatever the source order was. For a mirrored section
            // it looks for picture column x at 6 - x. Only three bytes of a pixel are compared, so
            // the fourth byte of a 32-bit pixel is left unchecked.
            auto check = [&](const char* path, const uint8_t* pixels, int pitch, int bytes, int mirror) {
                for (int y = 0; y < 2; y++)
                    for (int x = 0; x < 7; x++) {
                        const uint8_t* p = pixels + y * pitch + (mirror ? 6 - x : x) * bytes;
                        uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                        EXPECT_EQ(got, expected(y == 0 ? x : 6 - x))
                            << st.name << " height " << height << " " << path << " pixel " << x << "," << y;
                    }
            };
            GraphImage g{};
            DibSource dib{info.data(), info.size(), bits.data(), bits.size()};
            ASSERT_EQ(RenderDibToGraphImage24(dib, &g), 0);
            check("loaded", static_cast<const uint8_t*>(g.pixels), int(g.pitch), 3, 0);
            FreeGraphImage(&g);
            for (int mirror : {0, 1})
                for (bool wide : {false, true}) {
                    // A new copy for each call, because CreateDibSectionFromData can rewrite the
                    // requested format and that would leak into the next round.
                    ColorFormat want = xrgb;
                    DibSection* sec =
                        CreateDibSectionFromData(info.data(), bits.data(), mirror, wide ? &want : nullptr);
                    ASSERT_NE(sec, nullptr);
                    // Pixel size comes from the section itself, not from the wide flag, since a
                    // section can differ from what was requested.
                    check(wide ? (mirror ? "32-bit section mirrored" : "32-bit section")
                               : (mirror ? "24-bit section mirrored" : "24-bit section"),
                          static_cast<const uint8_t*>(sec->bits), sec->pitch, sec->bitCount / 8, mirror);
                    DeleteDibSection(sec);
                }
        }
}

TEST(DibDrawing, RefusesWhatCannotBeDrawn) {
    qvtest::StartFreshLog();
    // Taken before the loop, so that the comparison at the end shows whether any refused DIB left
    // an allocation behind.
    int before = GetAllocCount();
    std::vector<uint8_t> bits(64, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> info;
        // Size reported to the renderer; the buffer itself always has 64 bytes. A 3x2 24-bit DIB
        // needs 2 rows of 12 = 24 bytes, so 20 is too short. INT32_MIN is refused because its
        // positive counterpart does not fit in an int.
        size_t bitsSize;
    } cases[] = {
        {"2-bit", Info(3, 2, 2, kDibRgb), 64},
        {"compression 5", Info(3, 2, 24, 5), 64},
        {"zero masks", Info(3, 2, 16, kDibBitFields, {0, 0x3E0, 0x1F}), 64},
        {"24-bit bit fields", Info(3, 2, 24, kDibBitFields, {0xFF0000, 0xFF00, 0xFF}), 64},
        {"data too short", Info(3, 2, 24, kDibRgb), 20},
        {"zero width", Info(0, 2, 24, kDibRgb), 64},
        {"height INT_MIN", Info(3, INT32_MIN, 24, kDibRgb), 64},
    };
    for (Case& c : cases) {
        GraphImage g{};
        DibSource dib{c.info.data(), c.info.size(), bits.data(), c.bitsSize};
        EXPECT_EQ(RenderDibToGraphImage24(dib, &g), -1) << c.name;
        EXPECT_EQ(g.pixels, nullptr);
    }
    EXPECT_EQ(GetAllocCount(), before);
    std::string log = qvtest::ReadLog();
    // Both messages need only appear somewhere in the log of the whole loop; which case wrote
    // which is not checked.
    EXPECT_NE(log.find("描画できない形式のＤＩＢです"), std::string::npos);
    EXPECT_NE(log.find("ＤＩＢの作成に失敗しました3"), std::string::npos);
}

TEST(GraphImageToDib, OwnRowsWhenTheyAlreadyFit) {
    GraphImage g;
    CreateGraphImageRGB24(4, 2, &g);  // pitch 12 is the 24-bit row size
    FillGraphImageColor(&g, 1, 2, 3, 0);
    // Filled with 0xEE so that a colour entry the conversion fails to clear would be noticed.
    std::vector<uint8_t> info(kBitmapInfoMaxSize, 0xEE);
    void* out = nullptr;
    // With result 0 the output is the image's own memory and must not be freed separately. With
    // result 1, as in the forced copy below, it is a new block for FreeTracked.
    EXPECT_EQ(ConvertGraphImageToDib(&g, info.data(), &out, 0, 0), 0);
    EXPECT_EQ(out, g.pixels);
    DibHeader h = ReadDibHeader(info.data());
    EXPECT_EQ(h.bitCount, 24);
    EXPECT_EQ(h.height, -2);
    EXPECT_EQ(h.sizeImage, 0u);
    EXPECT_EQ(info[40], 0);  // the first colour entry is cleared
    EXPECT_EQ(ConvertGraphImageToDib(&g, info.data(), &out, 1, 0), 1);
    EXPECT_NE(out, g.pixels);
    EXPECT_EQ(std::memcmp(out, g.pixels, 24), 0);
    FreeTracked(out);
    FreeGraphImage(&g);
}

TEST(GraphImageToDib, WiderPitchGivesACompactCopy) {
    // The source pitch is 20, but a 24-bit DIB row of 5 pixels takes 15 bytes padded to 16, so the
    // rows cannot be shared. Filling even the source padding with 0x77 shows that byte 15 of the
    // copy is written as zero, not copied.
    std::vector<uint8_t> px(2 * 20, 0x77);
    GraphImage g{};
    MakeColorFormatRGB24(&g.format);
    g.width = 5;
    g.height = 2;
    g.pitch = 20;
    g.pixels = px.data();
    std::vector<uint8_t> info(kBitmapInfoMaxSize);
    void* out = nullptr;
    EXPECT_EQ(ConvertGraphImageToDib(&g, info.data(), &out, 0, 0), 1);
    const uint8_t* p = static_cast<const uint8_t*>(out);
    EXPECT_EQ(p[14], 0x77);
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(p[16], 0x77);
    FreeTracked(out);
}

TEST(GraphImageToDib, PaletteImagesKeepIndicesOrConvertWhenForced) {
    uint8_t px[4] = {1, 2, 0, 0};
    GraphImage g{};
    MakeColorFormatPal8(&g.format);
    // Clears the palette so that only the entries set below have a colour.
    std::memset(g.format.palette, 0, sizeof g.format.palette);
    g.format.palette[1] = PaletteEntry{0x30, 0x20, 0x10, 0};
    g.format.palette[2] = PaletteEntry{0x60, 0x50, 0x40, 0};
    g.width = 2;
    g.height = 1;
    g.pitch = 4;
    g.pixels = px;
    std::vector<uint8_t> info(kBitmapInfoMaxSize);
    void* out = nullptr;
    // Two 8-bit pixels pad to 4 bytes, which equals the pitch, so the indices are shared as they
    // are.
    EXPECT_EQ(ConvertGraphImageToDib(&g, info.data(), &out, 0, 0), 0);
    EXPECT_EQ(out, static_cast<void*>(px));
    EXPECT_EQ(ReadDibHeader(info.data()).bitCount, 8);
    // Entry 1 starts four bytes into the table and begins with its blue byte.
    EXPECT_EQ(info[40 + 4], 0x30);
    // The last argument forces 24-bit output, so each index is looked up: 1 and 2 become 30 20 10
    // and 60 50 40. That needs new memory, hence the result 1.
    EXPECT_EQ(ConvertGraphImageToDib(&g, info.data(), &out, 0, 1), 1);
    EXPECT_EQ(ReadDibHeader(info.data()).bitCount, 24);
    const uint8_t* p = static_cast<const uint8_t*>(out);
    EXPECT_EQ(p[0], 0x30);
    EXPECT_EQ(p[2], 0x10);
    EXPECT_EQ(p[3], 0x60);
    FreeTracked(out);
}

TEST(DibSections, RequestedFormatsAndMirror) {
    auto info = Info(3, -2, 24, kDibRgb);
    // The blue bytes number the pixels 1 to 6, in rows of 9 bytes padded to 12. Mirrored, the top
    // row reads 3, 2, 1 and the bottom row starts with 6.
    uint8_t bits[24] = {1, 0, 0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0, 5, 0, 0, 6, 0, 0, 0, 0, 0};
    ColorFormat want{};
    MakeColorFormatXRGB8(&want);
    int before = GetAllocCount();
    DibSection* s = CreateDibSectionFromData(info.data(), bits, 1, &want);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bitCount, 24);
    EXPECT_EQ(want.bitDepth, 24);  // the caller learns the section is 24-bit
    EXPECT_EQ(ReadDibHeader(s->info).height, -2);
    const uint8_t* p = static_cast<const uint8_t*>(s->bits);
    EXPECT_EQ(p[0], 3);
    EXPECT_EQ(p[6], 1);
    EXPECT_EQ(p[s->pitch], 6);
    EXPECT_EQ(DeleteDibSection(s), 0);

    ColorFormat r565{};
    MakeColorFormatFromMasks(&r565, 16, 0xF800, 0x07E0, 0x001F, 0);
    s = CreateDibSectionFromData(info.data(), bits, 0, &r565);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bitCount, 16);
    EXPECT_EQ(ReadDibHeader(s->info).compression, kDibBitFields);
    // The masks follow the header low byte first, so 0xF800 is stored as 00 F8 and its second byte
    // is the one to look at.
    EXPECT_EQ(s->info[40 + 1], 0xF8);
    DeleteDibSection(s);
    // Both sections are gone by now, so the count must be back where it was before the first one
    // was made.
    EXPECT_EQ(GetAllocCount(), before);
}

}  // namespace
