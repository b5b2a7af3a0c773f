// The PNG reader: pictures of every colour type and bit depth (ImageMagick's, and two written
// directly), interlacing, grey pictures that keep their alpha, and refused files.
#include <zlib.h>

#include "image/image_reader_test_support.h"

namespace png_reader_test {

using namespace qvtest;

namespace {

// Decodes PNG fixtures and compares each pixel exactly with tables or formulas, as the format is
// lossless. One helper gives the expected colour of a pixel and another checks the layout the
// reader chose: 8-bit with a palette, 24-bit, or 32-bit with alpha. Refused files are made by
// rewriting the header, cutting the data or flipping bytes, and the log shows whether the reader
// recognised them as PNG.
constexpr char kKind[] = "ＰＮＧ";

// Palette and grey are both 8-bit; grey additionally requires every palette entry to equal its
// index.
enum class Want { kPalette, kGrey, kRgb, kArgb };

struct PngCase {
    const char* file;
    Want format;
    const char* colours;  // "rgb": the 4x2 picture, "rgba": with its alphas, "grey", "greya"
};

// Pixels are numbered row by row. For i = 2, "rgba" gives (0, 0, 255) with alpha 10 and "greya"
// gives grey 170 with alpha 10. Any name other than the three tested falls through to plain grey.
Rgba Expected(const char* colours, int i) {
    const std::string c = colours;
    if (c == "rgb") return kPicture[i];
    if (c == "rgba") return {kPicture[i].r, kPicture[i].g, kPicture[i].b, kPictureAlpha[i]};
    const int v = kPictureGrey[i];
    return {v, v, v, c == "greya" ? kPictureAlpha[i] : 255};
}

void ExpectFormat(const GraphImage& image, Want want) {
    const ColorFormat& f = image.format;
    switch (want) {
        case Want::kPalette:
        case Want::kGrey:
            EXPECT_EQ(f.bitDepth, 8);
            EXPECT_EQ(image.pitch, uint32_t(image.width));
            if (want == Want::kGrey) {
                // A failed ASSERT leaves only this helper; the calling test carries on.
                for (int i = 0; i < 256; ++i) ASSERT_EQ(f.palette[i].green, i);
            }
            break;
        case Want::kRgb:
            EXPECT_EQ(f.bitDepth, 24);
            EXPECT_EQ(f.alphaWidth, 0);
            EXPECT_EQ(image.pitch, uint32_t(image.width * 3));
            break;
        case Want::kArgb:
            EXPECT_EQ(f.bitDepth, 32);
            EXPECT_EQ(f.alphaMask, 0xFF000000u);
            EXPECT_EQ(f.redMask, 0x00FF0000u);
            EXPECT_EQ(f.blueMask, 0x000000FFu);
            EXPECT_EQ(image.pitch, uint32_t(image.width * 4));
            break;
    }
}

class PngReaderTest : public ImageReaderTest {};

TEST_F(PngReaderTest, EveryColourTypeAndDepthDecodesToItsColours) {
    // PixelAt reports alpha 255 for 8-bit images, so kinds that carry alpha, even a palette with
    // transparency, must come out as 32-bit. The 4-bit grey file can match exactly because each
    // expected level is a multiple of 17: level 5 widens to 85.
    const PngCase cases[] = {
        {"png_rgb8.png", Want::kRgb, "rgb"},       {"png_rgb16.png", Want::kRgb, "rgb"},
        {"png_rgba8.png", Want::kArgb, "rgba"},    {"png_rgba16.png", Want::kArgb, "rgba"},
        {"png_pal8.png", Want::kPalette, "rgb"},   {"png_pal4.png", Want::kPalette, "rgb"},
        {"png_pal_trns.png", Want::kArgb, "rgba"}, {"png_grey8.png", Want::kGrey, "grey"},
        {"png_grey4.png", Want::kGrey, "grey"},    {"png_grey16.png", Want::kGrey, "grey"},
        {"png_greya8.png", Want::kArgb, "greya"},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = ReadPicture(c.file);
        for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
            GraphImage image;
            ASSERT_EQ(DecodeBytes(DecodePngImage, bytes, &image, mode), 0);
            ASSERT_EQ(image.width, 4);
            ASSERT_EQ(image.height, 2);
            ExpectFormat(image, c.format);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(PixelAt(image, i % 4, i / 4), Expected(c.colours, i)) << "pixel " << i;
            ReleaseImage(&image);
        }
    }
    // Successful decoding must not leave a refusal in the log, which was last cleared in SetUp.
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(PngReaderTest, GreyWithTransparencyChunkKeepsItsAlpha) {
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodePngImage, ReadPicture("png_grey_trns.png"), &image), 0);
    ExpectFormat(image, Want::kArgb);
    for (int i = 0; i < 8; ++i) {
        const int v = kPictureGrey[i];
        // The file marks grey 85 as transparent, so only pixel 1 gets alpha 0.
        EXPECT_EQ(PixelAt(image, i % 4, i / 4), (Rgba{v, v, v, v == 85 ? 0 : 255})) << i;
    }
    ReleaseImage(&image);
}

TEST_F(PngReaderTest, TwoBitPaletteBecomesOneIndexPerByteWithZeroedUnusedEntries) {
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodePngImage, ReadPicture("png_pal2.png"), &image), 0);
    ExpectFormat(image, Want::kPalette);
    // The file packs four 2-bit indices into a byte; decoded, each has its own byte, and the
    // second row starts at the pitch.
    const uint8_t indices[8] = {0, 1, 2, 1, 2, 1, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(image.pixels)[(i / 4) * image.pitch + i % 4], indices[i]) << i;
    const PaletteEntry& second = image.format.palette[1];
    EXPECT_EQ(second.red, 200);
    EXPECT_EQ(second.green, 100);
    EXPECT_EQ(second.blue, 50);
    EXPECT_EQ(second.reserved, 0);
    // Only entries 0 to 2 are used; the rest must be cleared, not left with stale memory.
    for (int i = 3; i < 256; ++i) {
        const PaletteEntry& e = image.format.palette[i];
        ASSERT_TRUE(e.red == 0 && e.green == 0 && e.blue == 0 && e.reserved == 0) << i;
    }
    ReleaseImage(&image);
}

TEST_F(PngReaderTest, InterlacedPictureMatchesItsPlainTwin) {
    GraphImage plain, interlaced;
    ASSERT_EQ(DecodeBytes(DecodePngImage, ReadPicture("png_gradient.png"), &plain), 0);
    ASSERT_EQ(DecodeBytes(DecodePngImage, ReadPicture("png_gradient_interlaced.png"), &interlaced), 0);
    // Neither side is a multiple of 8, so the interlace passes end in partial blocks.
    ASSERT_EQ(plain.width, 13);
    ASSERT_EQ(plain.height, 11);
    ASSERT_EQ(interlaced.pitch, plain.pitch);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            // At the far corner (12, 10) this gives 228, 230, 840 mod 256 = 72 and alpha 193, so
            // no channel leaves the byte range.
            const Rgba want{19 * x, 23 * y, (7 * x * y) % 256, 255 - x - 5 * y};
            ASSERT_EQ(PixelAt(plain, x, y), want) << x << "," << y;
            ASSERT_EQ(PixelAt(interlaced, x, y), want) << x << "," << y;
        }
    ReleaseImage(&plain);
    ReleaseImage(&interlaced);
}

// Rewrites the width and height of the IHDR chunk and its CRC.
Bytes WithSize(Bytes png, uint32_t width, uint32_t height) {
    // The 8-byte signature, chunk length and chunk type put the width at offset 16 and the height
    // at 20, high byte first: 70000 is stored as 00 01 11 70.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    // The CRC covers the 4 type bytes and 13 data bytes from offset 12 and is stored right after
    // them at 29. Left stale, it could cause the refusal instead of the size under test.
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

TEST_F(PngReaderTest, OversizedOrDamagedFilesAreRefusedWithALogLine) {
    const Bytes rgba = ReadPicture("png_rgba8.png");
    // In the second case both sides are below 65535, but 60000 rows of 240000 bytes come to 14.4
    // GB. The third claims three rows where the data holds two.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"width past 65535", WithSize(rgba, 70000, 2)},
        {"more than 256 MiB of rows", WithSize(rgba, 60000, 60000)},
        {"fewer rows in the data than the header says", WithSize(rgba, 4, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh log, the line from an earlier case would satisfy the check for a later
        // one.
        StartFreshLog();
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodePngImage, c.bytes, &image), -1);
        EXPECT_TRUE(LogHasRefusal(kKind));
    }
}

TEST_F(PngReaderTest, OtherKindsOfFileAreRefusedQuietly) {
    for (const char* file : {"bmp_rgb24.bmp", "jpeg_rgb.jpg", "tga_rgb24.tga"}) {
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodePngImage, ReadPicture(file), &image), -1) << file;
    }
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(PngReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    for (const char* file : {"png_rgba8.png", "png_pal2.png", "png_gradient_interlaced.png"}) {
        const Bytes bytes = ReadPicture(file);
        // The PNG signature is 8 bytes long, so shorter cuts may be refused without a log line.
        ExpectCutsRefused(DecodePngImage, bytes, bytes.size(), 8, kKind, file);
        ExpectDamageHandled(DecodePngImage, bytes, file);
    }
}

}  // namespace

}  // namespace png_reader_test
