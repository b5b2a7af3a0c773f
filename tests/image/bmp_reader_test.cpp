// The BMP reader: pictures written by ImageMagick, hand-made files for the row orders, palettes
// and run-length codes, and the files it must refuse.
#include <climits>

#include "image/image_reader_test_support.h"

using namespace qvtest;

namespace {

// Builds small BMP files in memory with BmpSpec and MakeBmp, decodes them and ready-made pictures
// with DecodeBmpImage, and compares size, pitch, depth, palette and pixels. The decoder returns 0
// for a picture it takes and -1 for one it refuses. A refusal normally also leaves a log line,
// looked up under the kind name below, while a wrong signature leaves none. Tests that expect
// success release the image after their last look at its pixels. The reader's byte limit outlives
// a single call, so the test that lowers it puts it back.
constexpr char kKind[] = "ＢＭＰ";

// Stores the low 16 bits of v, low byte first as BMP fields are kept; at + 1 must lie inside b,
// because nothing here grows the buffer.
void PutU16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Negative sizes arrive already cast to unsigned, so a height of -2 is stored as FE FF FF FF and
// reads back as -2.
void PutU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Describes one BMP file, valid or not. The defaults give 4 x 2 pixels of 8 bits, so a stored row
// is 4 bytes and 8 pixel bytes complete the picture. Each setter returns the same object, which
// lets a test chain them on a temporary and pass the result straight to MakeBmp.
struct BmpSpec {
    int32_t width = 4;
    // Positive heights store the bottom row first, negative ones the top row first.
    int32_t height = 2;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    // Both the value written into the header and, from 40 up, the number of bytes the header
    // takes, so the table starts at 14 + infoSize.
    uint32_t infoSize = 40;
    // 0 leaves the count to the bit depth, which means 256 entries for 8 bits.
    uint32_t clrUsed = 0;
    Bytes table;  // colour table or masks, right after the info header
    Bytes pixels;
    // Signed and wider than the 32-bit field, so that -1 can mean "not set" while 0 and every
    // other field value can still be written.
    int64_t dataOffset = -1;  // default: right after the table

    BmpSpec& Width(int32_t v) {
        width = v;
        return *this;
    }
    BmpSpec& Height(int32_t v) {
        height = v;
        return *this;
    }
    BmpSpec& Bits(uint16_t v) {
        bitCount = v;
        return *this;
    }
    BmpSpec& Compression(uint32_t v) {
        compression = v;
        return *this;
    }
    BmpSpec& InfoSize(uint32_t v) {
        infoSize = v;
        return *this;
    }
    BmpSpec& ClrUsed(uint32_t v) {
        clrUsed = v;
        return *this;
    }
    BmpSpec& Table(Bytes v) {
        table = std::move(v);
        return *this;
    }
    BmpSpec& Pixels(Bytes v) {
        pixels = std::move(v);
        return *this;
    }
    BmpSpec& DataOffset(int64_t v) {
        dataOffset = v;
        return *this;
    }
};

// Lays out the 14-byte file header, the info header, the table and the pixels in that order.
// Nothing is checked against anything else, so a spec can describe a file that contradicts itself,
// which the refusal cases rely on.
Bytes MakeBmp(const BmpSpec& s) {
    // A header that claims fewer than 40 bytes still gets the 40 that the fields need.
    Bytes out(14 + (s.infoSize < 40 ? 40 : s.infoSize), 0);
    out[0] = 'B';
    out[1] = 'M';
    // At this point out holds just the headers, so the default is their size plus the table: 14 +
    // 40 + 1024 = 1078 for a full 256-entry table.
    const uint32_t offset =
        s.dataOffset >= 0 ? uint32_t(s.dataOffset) : uint32_t(out.size() + s.table.size());
    // The total has to be taken before the inserts below; afterwards out.size() would already
    // contain the table and pixels and they would count twice.
    PutU32(out, 2, uint32_t(out.size() + s.table.size() + s.pixels.size()));
    PutU32(out, 10, offset);
    PutU32(out, 14, s.infoSize);
    PutU32(out, 18, uint32_t(s.width));
    PutU32(out, 22, uint32_t(s.height));
    // The number of colour planes, which is 1 in a BMP file.
    PutU16(out, 26, 1);
    PutU16(out, 28, s.bitCount);
    PutU32(out, 30, s.compression);
    PutU32(out, 46, s.clrUsed);
    // The table goes in before the pixels because the default offset above counts on that order.
    out.insert(out.end(), s.table.begin(), s.table.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// A colour table whose entry i is (blue i, green 2i, red 3i) with a non-zero fourth byte.
Bytes RampTable(int entries) {
    Bytes t;
    // The casts wrap above 255: entry 200 has green 400 - 256 = 144 and red 600 - 512 = 88. The
    // fourth byte is 0xAA so that a reader copying it into the palette would be noticed.
    for (int i = 0; i < entries; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0xAA});
    return t;
}

// Row y counted from the top, whatever order the file stored its rows in. The pointer leads into
// the image's own buffer, so it must not be used after ReleaseImage.
const uint8_t* Row(const GraphImage& image, int y) {
    return static_cast<const uint8_t*>(image.pixels) + y * image.pitch;
}

// Adds nothing to its base; it gives these tests a suite name of their own.
class BmpReaderTest : public ImageReaderTest {};

struct FixtureCase {
    const char* file;
    // The depth the decoder hands back, not the one in the file: the 4-bit pictures come out as 8
    // bits and the 16-bit ones as 24.
    int bitDepth;
    bool twentyColours;  // the 5x4 picture, else the 4x2 one
    // Allowed difference handed to Near. The 565 and 555 files get 8 because neighbouring five-bit
    // values lie about 255 / 31 = 8 apart on the full scale.
    int tolerance;
};

// Each picture is decoded once per stream mode, and both passes must give the same size, depth and
// colours.
TEST_F(BmpReaderTest, PicturesFromImageMagickDecodeToTheirColours) {
    const FixtureCase cases[] = {
        {"bmp_rgb24.bmp", 24, false, 0},     {"bmp_pal4.bmp", 8, false, 0},
        {"bmp_pal4_v5.bmp", 8, false, 0},    {"bmp_pal8.bmp", 8, true, 0},
        {"bmp_pal8_v5.bmp", 8, true, 0},     {"bmp_rle8.bmp", 8, true, 0},
        {"bmp_rgb565.bmp", 24, false, 8},    {"bmp_rgb555.bmp", 24, false, 8},
        {"bmp_argb32_v5.bmp", 32, false, 0},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = ReadPicture(c.file);
        for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
            GraphImage image;
            ASSERT_EQ(DecodeBytes(DecodeBmpImage, bytes, &image, mode), 0);
            EXPECT_EQ(image.format.bitDepth, c.bitDepth);
            const int w = c.twentyColours ? 5 : 4, h = c.twentyColours ? 4 : 2;
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            EXPECT_EQ(image.pitch % 4, 0u);
            // Walks the picture row by row from the top: in the 5-wide picture i = 7 is x = 7 % 5
            // = 2, y = 7 / 5 = 1.
            for (int i = 0; i < w * h; ++i) {
                // Only a 32-bit file whose header declares an alpha mask carries alpha.
                Rgba want = c.twentyColours ? Pal20Colour(i) : kPicture[i];
                if (c.bitDepth == 32) want.a = kPictureAlpha[i];
                EXPECT_TRUE(Near(PixelAt(image, i % w, i / w), want, c.tolerance))
                    << "pixel " << i << " is " << PixelAt(image, i % w, i / w) << ", wanted " << want;
            }
            ReleaseImage(&image);
        }
    }
}

// One-bit files come back as 24-bit colour rather than as indices, so the colours are compared
// directly.
TEST_F(BmpReaderTest, OneBitPictureUsesItsTwoColours) {
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeBmpImage, ReadPicture("bmp_mono.bmp"), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 24);
    // Top row first, 1 for white: entry 5 is x = 1, y = 1 and is white.
    const int white[8] = {0, 1, 0, 1, 0, 1, 1, 0};
    for (int i = 0; i < 8; ++i) {
        const int v = white[i] ? 255 : 0;
        EXPECT_EQ(PixelAt(image, i % 4, i / 4), (Rgba{v, v, v, 255})) << i;
    }
    ReleaseImage(&image);
}

TEST_F(BmpReaderTest, SignatureOtherThanBmIsRefusedQuietly) {
    Bytes bytes = MakeBmp(BmpSpec().Table(RampTable(256)).Pixels(Bytes(8, 1)));
    // The rest of the file is a complete 4 x 2 picture, so the changed second letter is the one
    // reason left to refuse it.
    bytes[1] = 'A';
    GraphImage image;
    EXPECT_EQ(DecodeBytes(DecodeBmpImage, bytes, &image), -1);
    // The refusal comes back as -1 alone, unlike the broken headers tested further down, which
    // must also leave a log line.
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(BmpReaderTest, EightBitRowsComeOutTopDownWithClearedPaletteBytes) {
    // Width 5: stored rows of 8 bytes. Bottom-up: the first stored row is the bottom one.
    Bytes pixels = {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0};
    // The same bytes serve both heights; just the sign decides whether the stored row starting
    // with 6 or the one starting with 1 ends up on top.
    for (int32_t height : {2, -2}) {
        SCOPED_TRACE(height);
        GraphImage image;
        ASSERT_EQ(DecodeBytes(DecodeBmpImage,
                              MakeBmp(BmpSpec().Width(5).Height(height).Table(RampTable(256)).Pixels(pixels)),
                              &image),
                  0);
        EXPECT_EQ(image.pitch, 8u);
        EXPECT_EQ(image.format.bitDepth, 8);
        const uint8_t top = height > 0 ? 6 : 1;
        EXPECT_EQ(Row(image, 0)[0], top);
        EXPECT_EQ(Row(image, 0)[4], top + 4);
        EXPECT_EQ(Row(image, 1)[0], height > 0 ? 1 : 6);
        // All 256 entries are compared, with the same wrapping casts as RampTable. The reserved
        // byte must be 0 although the file holds 0xAA there.
        for (int i = 0; i < 256; ++i) {
            const PaletteEntry& e = image.format.palette[i];
            ASSERT_EQ(e.blue, uint8_t(i));
            ASSERT_EQ(e.green, uint8_t(2 * i));
            ASSERT_EQ(e.red, uint8_t(3 * i));
            ASSERT_EQ(e.reserved, 0);
        }
        ReleaseImage(&image);
    }
}

// Two 24-bit pixels take 6 bytes and are padded to 8, which is also the pitch expected from the
// decoder, so the file's rows and the image's rows have the same layout.
TEST_F(BmpReaderTest, TwentyFourBitTopDownRowsAreKept) {
    Bytes pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    GraphImage image;
    ASSERT_EQ(
        DecodeBytes(DecodeBmpImage, MakeBmp(BmpSpec().Width(2).Height(-2).Bits(24).Pixels(pixels)), &image),
        0);
    EXPECT_EQ(image.format.bitDepth, 24);
    EXPECT_EQ(image.format.redMask, 0x00FF0000u);
    EXPECT_EQ(image.pitch, 8u);
    // Compares all 16 bytes, padding included; the padding in the source is zero and must be zero
    // in the image too.
    EXPECT_EQ(memcmp(image.pixels, pixels.data(), pixels.size()), 0);
    ReleaseImage(&image);
}

TEST_F(BmpReaderTest, FourBitRowsUnpackHighNibbleFirstAndLeaveUpperPaletteAlone) {
    // Width 5: three bytes of nibbles per stored row, padded to 4.
    Bytes pixels = {0x12, 0x34, 0x5F, 0, 0x67, 0x89, 0xAF, 0};
    Bytes bytes = MakeBmp(BmpSpec().Width(5).Height(2).Bits(4).Table(RampTable(16)).Pixels(pixels));
    // The decoder is called directly here, so the test can prepare the image record before the
    // call and see what the decoder leaves in it.
    VectorStream stream(bytes);
    GraphImage image;
    memset(&image, 0, sizeof image);
    // A marker just past the 16 entries a 4-bit file can have. It must still be there after
    // decoding.
    image.format.palette[16] = PaletteEntry{9, 9, 9, 9};
    ASSERT_EQ(DecodeBmpImage(stream.data(), &image), 0);
    EXPECT_EQ(image.pitch, 8u);
    // 12 34 5F unpacks to 1 2 3 4 5 with the last nibble unused. It is the first stored row of a
    // bottom-up file, so it becomes the bottom one.
    const uint8_t top[5] = {6, 7, 8, 9, 10}, bottom[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(memcmp(Row(image, 0), top, 5), 0);
    EXPECT_EQ(memcmp(Row(image, 1), bottom, 5), 0);
    // Entry 15 of the ramp has red 3 * 15 = 45 and is the last one taken from the file.
    EXPECT_EQ(image.format.palette[15].red, 45);
    EXPECT_EQ(image.format.palette[16].red, 9);
    ReleaseImage(&image);
}

TEST_F(BmpReaderTest, ShortColourTableIsReadWhereTheHeaderEnds) {
    // Two colours used, and the file far shorter than a full table: the other entries are black.
    for (uint32_t infoSize : {40u, 108u, 124u}) {
        SCOPED_TRACE(infoSize);
        // Entries are blue, green, red, unused. Index 1 is therefore red 60, green 50, blue 40,
        // and index 2 in the last pixel lies past the two stored entries.
        Bytes table = {10, 20, 30, 0, 40, 50, 60, 0};
        GraphImage image;
        ASSERT_EQ(
            DecodeBytes(
                DecodeBmpImage,
                MakeBmp(BmpSpec().Height(1).InfoSize(infoSize).ClrUsed(2).Table(table).Pixels({1, 0, 1, 2})),
                &image),
            0);
        EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{60, 50, 40, 255}));
        EXPECT_EQ(PixelAt(image, 1, 0), (Rgba{30, 20, 10, 255}));
        EXPECT_EQ(PixelAt(image, 3, 0), (Rgba{0, 0, 0, 255}));
        ReleaseImage(&image);
    }
}

// One run-length stream with the indices it must produce; a negative height marks a top-down file,
// and pixels that no code writes are expected to be 0.
struct RleCase {
    const char* name;
    uint16_t bitCount;
    Bytes data;
    int32_t width, height;
    Bytes expected;  // top-down indices, width bytes per row
};

TEST_F(BmpReaderTest, RunLengthCodesPlacePixelsInFileRowOrder) {
    // In the delta case 1,4 writes one pixel at x = 0 of the bottom row. 0,2,2,1 then moves from x
    // = 1 two to the right and one row on, so the 8 lands at x = 3 of the top row. An absolute run
    // is padded to an even number of bytes: three 8-bit pixels need one pad byte, three 4-bit
    // pixels fill two bytes and need none.
    const RleCase cases[] = {
        {"runs and end of line", 8, {3, 7, 0, 0, 2, 9, 0, 1}, 4, 2, {9, 9, 0, 0, 7, 7, 7, 0}},
        {"top-down", 8, {3, 7, 0, 0, 2, 9, 0, 1}, 4, -2, {7, 7, 7, 0, 9, 9, 0, 0}},
        {"absolute run with padding", 8, {0, 3, 1, 2, 3, 0, 1, 5, 0, 1}, 4, 1, {1, 2, 3, 5}},
        {"delta", 8, {1, 4, 0, 2, 2, 1, 1, 8, 0, 1}, 4, 2, {0, 0, 0, 8, 4, 0, 0, 0}},
        {"padding run as ImageMagick writes", 8, {1, 1, 1, 2, 1, 3, 1, 0, 0, 0, 0, 1}, 3, 1, {1, 2, 3}},
        {"missing end of bitmap after the last row", 8, {4, 6, 0, 0}, 4, 1, {6, 6, 6, 6}},
        {"rle4 run alternates nibbles", 4, {5, 0x12, 0, 1}, 5, 1, {1, 2, 1, 2, 1}},
        {"rle4 absolute run", 4, {0, 3, 0x45, 0x60, 0, 1}, 3, 1, {4, 5, 6}},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        // 1 is the run-length code for 8-bit pixels and 2 the one for 4-bit pixels; other pairings
        // are refused.
        const uint32_t compression = c.bitCount == 8 ? 1 : 2;
        ASSERT_EQ(DecodeBytes(DecodeBmpImage,
                              MakeBmp(BmpSpec()
                                          .Width(c.width)
                                          .Height(c.height)
                                          .Bits(c.bitCount)
                                          .Compression(compression)
                                          .Table(RampTable(1 << c.bitCount))
                                          .Pixels(c.data)),
                              &image),
                  0);
        EXPECT_EQ(image.format.bitDepth, 8);
        // Four-bit data is unpacked to a byte per pixel, so the pitch is the width rounded up to a
        // multiple of 4, for example 5 to 8.
        EXPECT_EQ(image.pitch, uint32_t((c.width + 3) / 4 * 4));
        const int h = c.height < 0 ? -c.height : c.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(Row(image, y)[x], c.expected[y * c.width + x]) << x << "," << y;
        ReleaseImage(&image);
    }
}

// A run-length picture may be huge while its file is tiny: the reader takes it, unless the
// readers' byte limit has been lowered below its size.
TEST_F(BmpReaderTest, HugeRunLengthPictureFollowsTheReaderByteLimit) {
    // The file has 14 + 40 + 64 + 4 = 122 bytes, but the decoded picture needs a pitch of 65536
    // times 1023 rows, about 64 MiB.
    const Bytes bytes = MakeBmp(BmpSpec()
                                    .Width(65535)
                                    .Height(1023)
                                    .Bits(4)
                                    .Compression(2)
                                    .Table(RampTable(16))
                                    .Pixels({4, 0x12, 0, 1}));
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeBmpImage, bytes, &image), 0);
    EXPECT_EQ(image.width, 65535);
    // The only run belongs to the first stored row, which is the bottom one, 1022. Four pixels of
    // 0x12 are 1 2 1 2, so x = 3 holds 2.
    EXPECT_EQ(Row(image, 1022)[3], 2);
    ReleaseImage(&image);

    // Lowers the limit to 1 MiB and keeps the earlier value that the call returns, to be restored
    // at the end.
    const int64_t before = SetImageReaderByteLimit_NoLock(int64_t(1) << 20);
    // The checks from here on are EXPECT, not ASSERT: a failure must not leave the test before the
    // limit is put back.
    EXPECT_EQ(DecodeBytes(DecodeBmpImage, bytes, &image), -1);
    EXPECT_TRUE(LogHasRefusal(kKind));
    // A picture within the lowered limit still loads.
    EXPECT_EQ(
        DecodeBytes(DecodeBmpImage,
                    MakeBmp(BmpSpec().Bits(4).Compression(2).Table(RampTable(16)).Pixels({4, 0x12, 0, 1})),
                    &image),
        0);
    ReleaseImage(&image);
    SetImageReaderByteLimit_NoLock(before);
}

TEST_F(BmpReaderTest, SixteenAndThirtyTwoBitPlainFilesBecomeRgb24) {
    // 16 bits without masks are X1R5G5B5; 32 bits are blue, green, red, unused.
    Bytes p16 = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF};
    // The fourth byte of each pixel is 0x55 and must not show up as alpha; the expected alpha is
    // 255 for every pixel.
    Bytes p32 = {0, 0, 255, 0x55, 0, 255, 0, 0x55, 255, 0, 0, 0x55, 1, 2, 3, 0x55};
    const Rgba want[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        GraphImage image;
        ASSERT_EQ(
            DecodeBytes(DecodeBmpImage,
                        MakeBmp(BmpSpec().Height(-1).Bits(uint16_t(bits)).Pixels(bits == 16 ? p16 : p32)),
                        &image),
            0);
        EXPECT_EQ(image.format.bitDepth, 24);
        // Five-bit channels widen to full scale.
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(image, x, 0), want[x]) << x;
        // The last 32-bit pixel is stored as 1, 2, 3, so it reads as red 3, green 2, blue 1. Its
        // three different values would expose swapped channels.
        EXPECT_EQ(PixelAt(image, 3, 0), bits == 16 ? want[3] : (Rgba{3, 2, 1, 255}));
        ReleaseImage(&image);
    }
}

// A spec that must be refused. The shortening is applied to the finished bytes, so the header goes
// on describing the full file.
struct RefusalCase {
    const char* name;
    BmpSpec spec;
    int cutBytes = 0;  // bytes taken off the end of the file
};

TEST_F(BmpReaderTest, BadHeadersSizesAndDataAreRefusedWithALogLine) {
    const Bytes table = RampTable(256);
    // The masks F800, 07E0 and 001F as little-endian 32-bit values. They are usable masks, so the
    // 24-bit case fails for its depth and not for them.
    const Bytes masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    // Each case aims at one rule and keeps the rest in order where it can. The 70000-wide picture
    // brings all its 70000 pixel bytes, so it is not simply too short. 60000 x 60000 x 3 bytes is
    // about 10.8 billion, far above 256 MiB. A run of 5 overshoots a 4-pixel row, and a delta of 3
    // rows leaves a 2-row picture.
    const RefusalCase cases[] = {
        {"info header shorter than 40", BmpSpec().InfoSize(12).Table(table).Pixels(Bytes(8))},
        {"width 0", BmpSpec().Width(0).Table(table).Pixels(Bytes(8))},
        {"negative width", BmpSpec().Width(-4).Table(table).Pixels(Bytes(8))},
        {"height 0", BmpSpec().Height(0).Table(table).Pixels(Bytes(8))},
        {"height INT_MIN", BmpSpec().Height(INT_MIN).Table(table).Pixels(Bytes(8))},
        {"width past 65535", BmpSpec().Width(70000).Height(1).Table(table).Pixels(Bytes(70000))},
        {"over 256 MiB of pixels", BmpSpec().Width(60000).Height(60000).Bits(24).Pixels(Bytes(16))},
        {"2 bits", BmpSpec().Bits(2).Table(RampTable(4)).Pixels(Bytes(8))},
        {"64 bits", BmpSpec().Bits(64).Pixels(Bytes(64))},
        {"embedded JPEG", BmpSpec().Bits(0).Compression(4).Pixels(Bytes(64))},
        {"RLE8 with 4 bits", BmpSpec().Bits(4).Compression(1).Table(RampTable(16)).Pixels({0, 1})},
        {"RLE4 with 8 bits", BmpSpec().Compression(2).Table(table).Pixels({0, 1})},
        {"bit fields with 24 bits", BmpSpec().Bits(24).Compression(3).Table(masks).Pixels(Bytes(24))},
        {"bit fields with a zero mask", BmpSpec().Bits(16).Compression(3).Table(Bytes(12)).Pixels(Bytes(16))},
        {"pixels offset inside the header", BmpSpec().Table(table).Pixels(Bytes(8)).DataOffset(20)},
        {"pixels offset past the end", BmpSpec().Table(table).Pixels(Bytes(8)).DataOffset(100000)},
        {"pixel rows cut short", BmpSpec().Table(table).Pixels(Bytes(8)), 1},
        {"run past the stored row", BmpSpec().Compression(1).Table(table).Pixels({5, 1, 0, 1})},
        {"absolute run past the stored row",
         BmpSpec().Compression(1).Table(table).Pixels({0, 5, 1, 2, 3, 4, 5, 0, 0, 1})},
        {"absolute run past the data", BmpSpec().Compression(1).Table(table).Pixels({0, 4, 1, 2})},
        {"delta below the picture", BmpSpec().Compression(1).Table(table).Pixels({0, 2, 0, 3, 1, 1, 0, 1})},
        {"run below the picture", BmpSpec().Compression(1).Table(table).Pixels({0, 0, 0, 0, 1, 1, 0, 1})},
        {"data ends inside a row", BmpSpec().Compression(1).Table(table).Pixels({2, 1, 0, 0, 2, 1})},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh log, the line left by an earlier case would satisfy the log check of
        // this one.
        StartFreshLog();
        Bytes bytes = MakeBmp(c.spec);
        bytes.resize(bytes.size() - size_t(c.cutBytes));
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeBmpImage, bytes, &image), -1);
        EXPECT_TRUE(LogHasRefusal(kKind));
    }
}

TEST_F(BmpReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    // One file each of 24, 4, 8, 16 and 1 bits per pixel. The full file size is passed, as even
    // the last byte of these is needed.
    for (const char* file :
         {"bmp_rgb24.bmp", "bmp_pal4_v5.bmp", "bmp_pal8.bmp", "bmp_rgb565.bmp", "bmp_mono.bmp"})
        ExpectCutsRefused(DecodeBmpImage, ReadPicture(file), ReadPicture(file).size(), 14, kKind, file);
    // Run-length data may lack its final end-of-bitmap code (two bytes) after the last row.
    const Bytes rle = ReadPicture("bmp_rle8.bmp");
    // The bound is two bytes lower because a file lacking just its end code still decodes, as the
    // run-length case "missing end of bitmap after the last row" expects.
    ExpectCutsRefused(DecodeBmpImage, rle, rle.size() - 2, 14, kKind, "bmp_rle8.bmp");
    for (const char* file : {"bmp_pal4.bmp", "bmp_rle8.bmp", "bmp_argb32_v5.bmp"})
        ExpectDamageHandled(DecodeBmpImage, ReadPicture(file), file);
}

}  // namespace
