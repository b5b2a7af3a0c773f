// The JPEG reader: baseline, progressive and greyscale pictures from ImageMagick, the unpadded
// row pitch, and the files it refuses (CMYK, cut short, damaged).
#include "image/image_reader_test_support.h"

namespace jpeg_reader_test {

using namespace qvtest;

namespace {

// Decodes small JPEG pictures with known flat colours and compares selected pixels within a
// tolerance, since the coding doesn't keep exact values. Refusals are judged by the return code
// together with the log: data recognised as JPEG must leave a line, while other data must fail
// silently. The inherited fixture supplies the fresh log and the check for leaked blocks.
constexpr char kKind[] = "ＪＰＥＧ";
constexpr Rgba kLeft = {200, 30, 40, 255};
constexpr Rgba kRight = {20, 60, 220, 255};
constexpr int kTolerance = 8;  // lossy coding

class JpegReaderTest : public ImageReaderTest {};

TEST_F(JpegReaderTest, ColourPicturesBecomeRgb24WithTheirColours) {
    for (const char* file : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg"}) {
        SCOPED_TRACE(file);
        // The two modes return different counts for the same read, items or bytes, and the reader
        // must cope with both.
        for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
            GraphImage image;
            ASSERT_EQ(DecodeBytes(DecodeJpegImage, ReadPicture(file), &image, mode), 0);
            ASSERT_EQ(image.width, 32);
            ASSERT_EQ(image.height, 16);
            EXPECT_EQ(image.format.bitDepth, 24);
            EXPECT_EQ(image.format.redMask, 0x00FF0000u);
            // 32 pixels of 3 bytes.
            EXPECT_EQ(image.pitch, 96u);
            // Away from the edge between the two blocks, where chroma is shared.
            for (int y = 0; y < 16; ++y)
                for (int x : {0, 5, 10, 21, 26, 31}) {
                    // The colour changes at x 16; columns 10 and 21 are the nearest ones sampled.
                    const Rgba want = x < 16 ? kLeft : kRight;
                    EXPECT_TRUE(Near(PixelAt(image, x, y), want, kTolerance))
                        << x << "," << y << " is " << PixelAt(image, x, y);
                }
            ReleaseImage(&image);
        }
    }
}

TEST_F(JpegReaderTest, GreyPictureBecomesGrey8WithPitchEqualToWidth) {
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeJpegImage, ReadPicture("jpeg_grey.jpg"), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 8);
    EXPECT_EQ(image.pitch, 32u);
    // The palette must map each index to the same grey level; one entry is sampled here.
    EXPECT_EQ(image.format.palette[77].red, 77);
    for (int y = 0; y < 16; ++y)
        for (int x : {0, 7, 24, 31}) {
            const int v = x < 16 ? 40 : 200;
            EXPECT_TRUE(Near(PixelAt(image, x, y), Rgba{v, v, v, 255}, 4)) << x << "," << y;
        }
    ReleaseImage(&image);
}

TEST_F(JpegReaderTest, RowsAreNotPaddedToFourBytes) {
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeJpegImage, ReadPicture("jpeg_rgb_w5.jpg"), &image), 0);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    // Five pixels take exactly 15 bytes, whereas CreateGraphImageRGB24 gives 16 for the same
    // width. Code walking rows must use the image's own pitch.
    EXPECT_EQ(image.pitch, 15u);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(Near(PixelAt(image, i % 5, i / 5), kLeft, 4)) << i;
    ReleaseImage(&image);
}

TEST_F(JpegReaderTest, CmykPictureIsRefusedWithALogLine) {
    GraphImage image;
    EXPECT_EQ(DecodeBytes(DecodeJpegImage, ReadPicture("jpeg_cmyk.jpg"), &image), -1);
    EXPECT_TRUE(LogHasRefusal(kKind));
}

TEST_F(JpegReaderTest, OtherKindsOfFileAreRefusedQuietly) {
    for (const char* file : {"png_rgb8.png", "bmp_rgb24.bmp", "tga_rgb24.tga", "dds_rgb.dds"}) {
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeJpegImage, ReadPicture(file), &image), -1) << file;
    }
    GraphImage image;
    // Empty input is refused like any foreign file, without a log line.
    EXPECT_EQ(DecodeBytes(DecodeJpegImage, Bytes(), &image), -1);
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(JpegReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    for (const char* file : {"jpeg_rgb.jpg", "jpeg_rgb_progressive.jpg", "jpeg_grey.jpg"}) {
        const Bytes bytes = ReadPicture(file);
        // Passing the full size as the needed length means that losing even the last byte must
        // cause refusal; from 2 bytes on it must also be logged.
        ExpectCutsRefused(DecodeJpegImage, bytes, bytes.size(), 2, kKind, file);
        // A damaged file may still decode; only its pixel pointer and pitch are checked then.
        ExpectDamageHandled(DecodeJpegImage, bytes, file);
    }
}

}  // namespace

}  // namespace jpeg_reader_test
