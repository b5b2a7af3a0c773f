// The DDS reader: ImageMagick's uncompressed files, hand-made files with masks and with format
// codes, the pitch rules, and the files it refuses.
#include "image/image_reader_test_support.h"

namespace dds_reader_test {

using namespace qvtest;

namespace {

// Passed to LogHasRefusal and ExpectCutsRefused as the name of the kind. The letters are
// full-width, so plain ASCII DDS is a different string.
constexpr char kKind[] = "ＤＤＳ";

// The defaults describe a 2x2 picture with 16-bit 5-6-5 pixels and no alpha. The data starts
// empty, so a test that wants a readable file must add 2 x 2 x 2 = 8 bytes.
struct DdsSpec {
    uint32_t flags = 0x1007;  // caps, height, width, pixel format: no pitch
    uint32_t width = 2, height = 2, pitch = 0;
    // 0x40 says that the masks give the layout; 0x41 adds alpha and 0x4 switches to the format
    // code.
    uint32_t pixelFlags = 0x40;
    uint32_t fourCC = 0;
    uint32_t bitCount = 16;
    uint32_t masks[4] = {0xF800, 0x07E0, 0x001F, 0};
    Bytes data;
};

// Nothing is checked for consistency here: a wrong size, mask or pitch goes into the file as
// given, which the refusal tests depend on.
Bytes MakeDds(const DdsSpec& s) {
    Bytes b(128, 0);
    // Writes the value low byte first, so 0x1007 at offset 8 becomes 07 10 00 00.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'D';
    b[1] = 'D';
    b[2] = 'S';
    b[3] = ' ';
    put(4, 124);
    put(8, s.flags);
    // Height comes before width in a DDS header; only a picture that is not square would show a
    // swap.
    put(12, s.height);
    put(16, s.width);
    put(20, s.pitch);
    put(76, 32);
    put(80, s.pixelFlags);
    put(84, s.fourCC);
    put(88, s.bitCount);
    // Red, green, blue and alpha masks land at offsets 92, 96, 100 and 104.
    for (int i = 0; i < 4; ++i) put(92 + 4 * i, s.masks[i]);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// Bit count and masks are cleared so that the layout can come only from the code. The size stays
// 2x2, so the data must hold 8 bytes for a 16-bit code and 16 for a 32-bit one.
DdsSpec FourCC(uint32_t code, Bytes data) {
    DdsSpec s;
    s.pixelFlags = 0x4;
    s.fourCC = code;
    s.bitCount = 0;
    for (uint32_t& m : s.masks) m = 0;
    s.data = std::move(data);
    return s;
}

class DdsReaderTest : public ImageReaderTest {};

TEST_F(DdsReaderTest, PicturesFromImageMagickDecodeToTheirColours) {
    for (const char* file : {"dds_argb32.dds", "dds_rgb.dds"}) {
        SCOPED_TRACE(file);
        const bool alpha = std::string(file) == "dds_argb32.dds";
        for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
            GraphImage image;
            ASSERT_EQ(DecodeBytes(DecodeDdsImage, ReadPicture(file), &image, mode), 0);
            ASSERT_EQ(image.width, 4);
            ASSERT_EQ(image.height, 2);
            EXPECT_EQ(image.format.bitDepth, alpha ? 32 : 24);
            EXPECT_EQ(image.format.alphaMask, alpha ? 0xFF000000u : 0u);
            for (int i = 0; i < 8; ++i) {
                Rgba want = kPicture[i];
                // Only the ARGB file stores alpha; for the other one the alpha already in kPicture
                // is expected.
                if (alpha) want.a = kPictureAlpha[i];
                EXPECT_EQ(PixelAt(image, i % 4, i / 4), want) << "pixel " << i;
            }
            ReleaseImage(&image);
        }
    }
}

TEST_F(DdsReaderTest, MasksOrFormatCodesGiveTheLayout) {
    struct Case {
        const char* name;
        DdsSpec spec;
        int bitDepth;
        uint32_t red, alpha;
        // Expected bytes per row: 2 pixels x 2 bytes = 4, or 2 x 4 = 8, unless the header gives a
        // wider pitch.
        uint32_t pitch;
    };
    DdsSpec argb;
    argb.pixelFlags = 0x41;
    argb.bitCount = 32;
    argb.masks[0] = 0x00FF0000;
    argb.masks[1] = 0x0000FF00;
    argb.masks[2] = 0x000000FF;
    argb.masks[3] = 0xFF000000;
    argb.data = Bytes(16);
    DdsSpec rgb565;
    rgb565.data = Bytes(8);
    DdsSpec pitched = rgb565;
    // The pitch field counts only with flag 0x8 set. Two rows of 6 bytes then need 12 bytes of
    // data, not 8.
    pitched.flags |= 0x8;
    pitched.pitch = 6;
    pitched.data = Bytes(12);
    const Case cases[] = {
        {"RGB flag with 5-6-5 masks", rgb565, 16, 0xF800, 0, 4},
        {"RGB and alpha flags with 32-bit masks", argb, 32, 0x00FF0000, 0xFF000000, 8},
        {"format code 23", FourCC(23, Bytes(8)), 16, 0xF800, 0, 4},
        {"format code 21 takes its pitch from the format", FourCC(21, Bytes(16)), 32, 0x00FF0000, 0xFF000000,
         8},
        {"format code 35 with ten-bit channels", FourCC(35, Bytes(16)), 32, 0x3FF00000, 0xC0000000, 8},
        {"a pitch wider than the row is kept", pitched, 16, 0xF800, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ASSERT_EQ(DecodeBytes(DecodeDdsImage, MakeDds(c.spec), &image), 0);
        EXPECT_EQ(image.format.bitDepth, c.bitDepth);
        EXPECT_EQ(image.format.redMask, c.red);
        EXPECT_EQ(image.format.alphaMask, c.alpha);
        EXPECT_EQ(image.pitch, c.pitch);
        ReleaseImage(&image);
    }
}

TEST_F(DdsReaderTest, PixelsOfTheTopSurfaceAreReadAsStored) {
    DdsSpec spec;
    // Little-endian pairs: 00 F8 is 0xF800 (red) and E0 07 is 0x07E0 (green) in the top row, then
    // 0x001F (blue) and 0xFFFF (white) below. With no alpha mask each pixel must come out with
    // alpha 255.
    spec.data = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeDdsImage, MakeDds(spec), &image), 0);
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(PixelAt(image, 1, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(PixelAt(image, 0, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(image, 1, 1), (Rgba{255, 255, 255, 255}));
    ReleaseImage(&image);
}

TEST_F(DdsReaderTest, UnusableFormatsSizesAndDataAreRefusedWithALogLine) {
    // Starts from a valid 2x2 file and applies one change, so a refusal can be put down to that
    // change alone.
    auto with = [](auto change) {
        DdsSpec spec;
        spec.data = Bytes(8);
        change(spec);
        return MakeDds(spec);
    };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"block-compressed DXT1", MakeDds(FourCC(0x31545844, Bytes(8)))},
        {"8-bit R3G3B2 by code", MakeDds(FourCC(27, Bytes(4)))},
        {"8-bit RGB masks", with([](DdsSpec& s) {
             // The three masks fill the 8 bits without overlapping, and the data is long enough,
             // so the depth is the only reason left to refuse.
             s.bitCount = 8;
             s.masks[0] = 0xE0;
             s.masks[1] = 0x1C;
             s.masks[2] = 0x03;
         })},
        {"luminance", with([](DdsSpec& s) { s.pixelFlags = 0x20000; })},
        {"blue mask 0", with([](DdsSpec& s) { s.masks[2] = 0; })},
        {"overlapping masks", with([](DdsSpec& s) { s.masks[1] = 0xFFE0; })},
        {"mask outside the pixel", with([](DdsSpec& s) { s.masks[3] = 0x10000; })},
        {"width 0", with([](DdsSpec& s) { s.width = 0; })},
        {"width past 65535", with([](DdsSpec& s) { s.width = 70000; })},
        {"more than 256 MiB", with([](DdsSpec& s) { s.width = s.height = 40000; })},
        {"pitch narrower than the row", with([](DdsSpec& s) {
             // Without the flag the pitch of 3 would not count; a row needs 4 bytes.
             s.flags |= 0x8;
             s.pitch = 3;
         })},
        {"pixels cut short", with([](DdsSpec& s) { s.data.resize(7); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case keeps an earlier refusal line from satisfying this check.
        StartFreshLog();
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeDdsImage, c.bytes, &image), -1);
        EXPECT_TRUE(LogHasRefusal(kKind));
    }
}

TEST_F(DdsReaderTest, OtherKindsOfFileAreRefusedQuietly) {
    for (const char* file : {"png_rgb8.png", "bmp_rgb24.bmp", "tga_rgb24.tga"}) {
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeDdsImage, ReadPicture(file), &image), -1) << file;
    }
    // One check after the loop covers all three files: a reader that is handed another format
    // returns -1 but logs no refusal.
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(DdsReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    // Only the top surface (128 + 4 x 2 x 4 bytes) is needed; the smaller levels after it are not.
    const Bytes bytes = ReadPicture("dds_argb32.dds");
    ExpectCutsRefused(DecodeDdsImage, bytes, 128 + 32, 4, kKind, "dds_argb32.dds");
    // No kind is passed here, unlike for the cuts: a changed pixel byte can still leave a readable
    // file.
    ExpectDamageHandled(DecodeDdsImage, bytes, "dds_argb32.dds");
}

}  // namespace

}  // namespace dds_reader_test
