// The raw BGRA reader: 8- and 16-bit channels, and the headers it refuses.
#include "image/image_reader_test_support.h"

namespace raw_bgra_reader_test {

using namespace qvtest;

namespace {

// The name looked for in the log is written in full-width letters; it is not the ASCII BGRA that
// MakeBgra puts at the start of the bytes.
constexpr char kKind[] = "ＢＧＲＡ";

// The header is 16 bytes: the four letters, then channels, width and height as 32-bit numbers. The
// pixels are appended as given, without a check against the sizes, so a test can build a header
// that disagrees with its data.
Bytes MakeBgra(uint32_t channels, uint32_t width, uint32_t height, const Bytes& pixels) {
    Bytes b = {'B', 'G', 'R', 'A'};
    for (uint32_t v : {channels, width, height})
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Puts the pixel together byte by byte, so the result does not depend on the host's byte order: 1,
// 2, 3, 4 give 0x04030201. The step of 4 bytes fits 32-bit images only.
uint32_t Pixel32(const GraphImage& image, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class RawBgraReaderTest : public ImageReaderTest {};

TEST_F(RawBgraReaderTest, EightBitChannelsAreTheArgbPixels) {
    for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
        GraphImage image;
        ASSERT_EQ(
            DecodeBytes(DecodeBgraImage, MakeBgra(0x08080808, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), &image, mode),
            0);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 1);
        EXPECT_EQ(image.pitch, 8u);
        EXPECT_EQ(image.format.bitDepth, 32);
        EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
        EXPECT_EQ(image.format.alphaShift, 24);
        EXPECT_EQ(image.format.NoneMask, 0u);
        EXPECT_EQ(Pixel32(image, 0, 0), 0x04030201u);
        EXPECT_EQ(Pixel32(image, 1, 0), 0x08070605u);
        ReleaseImage(&image);
    }
}

TEST_F(RawBgraReaderTest, SixteenBitChannelsKeepTheirHighBytes) {
    // 2x2 pixels of little-endian 16-bit blue, green, red, alpha.
    Bytes pixels;
    // Each high byte names its pixel and channel, and each low byte is 0x34, so a reader that kept
    // the wrong half would show 0x34 everywhere. Pixel 2 has high bytes 0x20 to 0x23 and reads
    // back as 0x23222120.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c) pixels.insert(pixels.end(), {0x34, uint8_t(0x10 * i + c)});
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeBgraImage, MakeBgra(0x10101010, 2, 2, pixels), &image), 0);
    EXPECT_EQ(Pixel32(image, 0, 0), 0x03020100u);
    EXPECT_EQ(Pixel32(image, 1, 0), 0x13121110u);
    EXPECT_EQ(Pixel32(image, 0, 1), 0x23222120u);
    EXPECT_EQ(Pixel32(image, 1, 1), 0x33323130u);
    ReleaseImage(&image);
}

TEST_F(RawBgraReaderTest, BadHeadersAreRefusedWithALogLine) {
    // 131072 x 131072 x 8 bytes is 2 to the 37th, which is 0 in 32-bit arithmetic and would pass a
    // plain size check. The 70000-wide case brings all its 280000 bytes, so missing pixels cannot
    // be the reason for its refusal. The last two cases are one byte short of 16 and of 32.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"mixed channel sizes", MakeBgra(0x08081010, 1, 1, Bytes(8))},
        {"width 0", MakeBgra(0x08080808, 0, 1, Bytes(4))},
        {"height 0", MakeBgra(0x08080808, 1, 0, Bytes(4))},
        {"width past 65535", MakeBgra(0x08080808, 70000, 1, Bytes(280000))},
        {"size that overflows 32 bits", MakeBgra(0x10101010, 65536 * 2, 65536 * 2, Bytes(8))},
        {"more than 256 MiB", MakeBgra(0x08080808, 65535, 65535, Bytes(8))},
        {"fewer pixels than the header says", MakeBgra(0x08080808, 2, 2, Bytes(15))},
        {"fewer 16-bit pixels than the header says", MakeBgra(0x10101010, 2, 2, Bytes(31))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a fresh log, the line left by an earlier case would satisfy the check for this
        // one.
        StartFreshLog();
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeBgraImage, c.bytes, &image), -1);
        EXPECT_TRUE(LogHasRefusal(kKind));
    }
}

TEST_F(RawBgraReaderTest, OtherKindsOfFileAreRefusedQuietly) {
    for (const char* file : {"png_rgb8.png", "bmp_rgb24.bmp", "tga_rgb24.tga"}) {
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeBgraImage, ReadPicture(file), &image), -1) << file;
    }
    // Checked once after the loop, so a line caused by any of the three files fails the test.
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(RawBgraReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    for (uint32_t channels : {0x08080808u, 0x10101010u}) {
        // 3 x 2 pixels take 24 bytes at 4 bytes each or 48 at 8, so the uncut file is complete.
        const Bytes bytes = MakeBgra(channels, 3, 2, Bytes(channels == 0x08080808u ? 24 : 48, 0x5A));
        ExpectCutsRefused(DecodeBgraImage, bytes, bytes.size(), 16, kKind, "bgra");
        ExpectDamageHandled(DecodeBgraImage, bytes, "bgra");
    }
}

}  // namespace

}  // namespace raw_bgra_reader_test
