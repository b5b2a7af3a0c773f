// The TGA reader: ImageMagick's pictures in every type it handles, hand-made files for the
// orientations, colour maps, run-length packets and the footer, and the files it refuses.
#include "image/image_reader_test_support.h"

namespace tga_reader_test {

using namespace qvtest;

namespace {

constexpr char kKind[] = "ＴＧＡ";

// The defaults describe an uncompressed 2x2 picture of 24-bit pixels, so a test sets only what it
// is about. The data starts empty and must be supplied. Lengths in the header are not derived from
// colorMap or data, which lets a test make them disagree.
struct TgaSpec {
    uint8_t imageType = 2;
    uint8_t colorMapType = 0;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t xOrigin = 0;
    uint16_t width = 2, height = 2;
    uint8_t pixelBits = 24;
    // With this value the stored order is also the displayed order, so the other tests can compare
    // pixels in the order they wrote them.
    uint8_t descriptor = 0x20;
    Bytes id, colorMap, data;
    bool footer = false;
};

// Writes the 18-byte header with 16-bit fields low byte first, then the id, the colour map, the
// pixel data and the optional footer. The id's length is kept in one byte, so an id must stay
// within 255 bytes. The y origin is fixed at 0.
Bytes MakeTga(const TgaSpec& s) {
    Bytes b = {uint8_t(s.id.size()),
               s.colorMapType,
               s.imageType,
               uint8_t(s.mapFirst),
               uint8_t(s.mapFirst >> 8),
               uint8_t(s.mapLength),
               uint8_t(s.mapLength >> 8),
               s.mapEntryBits,
               uint8_t(s.xOrigin),
               uint8_t(s.xOrigin >> 8),
               0,
               0,
               uint8_t(s.width),
               uint8_t(s.width >> 8),
               uint8_t(s.height),
               uint8_t(s.height >> 8),
               s.pixelBits,
               s.descriptor};
    for (const Bytes* part : {&s.id, &s.colorMap, &s.data}) b.insert(b.end(), part->begin(), part->end());
    if (s.footer) {
        // These eight bytes are the footer's two 32-bit offsets, left at zero.
        b.insert(b.end(), 8, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        // sizeof counts the terminating zero, which belongs to the signature: 17 characters and
        // the zero make 18 bytes, and the whole footer is 26.
        b.insert(b.end(), sig, sig + sizeof sig);
    }
    return b;
}

// Four 24-bit pixels, stored in file order: A B / C D.
const Bytes kFourPixels = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};

// One byte is enough to tell pixels apart because the hand-made pixels and map entries repeat a
// single value in all three channels.
uint8_t FirstByte(const GraphImage& image, int x, int y) {
    return static_cast<const uint8_t*>(image.pixels)[y * image.pitch + x * image.format.bytesPerPixel];
}

class TgaReaderTest : public ImageReaderTest {};

TEST_F(TgaReaderTest, PicturesFromImageMagickDecodeToTheirColours) {
    struct Case {
        const char* file;
        int bitDepth;
        const char* colours;
    } cases[] = {
        {"tga_rgb24.tga", 24, "rgb"},       {"tga_rgb24_topdown.tga", 24, "rgb"},
        {"tga_rgb24_rle.tga", 24, "rgb"},   {"tga_argb32.tga", 32, "rgba"},
        {"tga_argb32_rle.tga", 32, "rgba"}, {"tga_pal8.tga", 24, "pal20"},
        {"tga_pal8_rle.tga", 24, "pal20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (VectorStream::Mode mode : {VectorStream::kItems, VectorStream::kBytes}) {
            GraphImage image;
            ASSERT_EQ(DecodeBytes(DecodeTgaImage, ReadPicture(c.file), &image, mode), 0);
            EXPECT_EQ(image.format.bitDepth, c.bitDepth);
            // Compared as a std::string because colours is a char pointer, and == on two pointers
            // would compare addresses.
            const bool twenty = std::string(c.colours) == "pal20";
            const int w = twenty ? 5 : 4, h = twenty ? 4 : 2;
            // The size checks are ASSERTs because the loop below reads w x h pixels and would run
            // outside a smaller image.
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            // Rows are packed without padding: five 24-bit pixels give a pitch of 15, not 16.
            EXPECT_EQ(image.pitch, uint32_t(w * c.bitDepth / 8));
            for (int i = 0; i < w * h; ++i) {
                Rgba want = twenty ? Pal20Colour(i) : kPicture[i];
                // Only the 32-bit files are held to the picture's alpha values; the others keep
                // the alpha of the colour table.
                if (std::string(c.colours) == "rgba") want.a = kPictureAlpha[i];
                EXPECT_EQ(PixelAt(image, i % w, i / w), want) << "pixel " << i;
            }
            ReleaseImage(&image);
        }
    }
}

TEST_F(TgaReaderTest, DescriptorBitsPutEveryPixelInItsDisplayedPlace) {
    // Bit 0x20 means the first stored row is the top one, and bit 0x10 mirrors each row. With
    // neither set, the stored rows 1 2 / 3 4 are shown as 3 4 / 1 2; with 0x10 alone both turns
    // apply and give 4 3 / 2 1.
    struct Case {
        uint8_t descriptor;
        uint8_t expected[4];  // displayed A B / C D order of the stored pixels 1 2 / 3 4
    } cases[] = {{0x20, {1, 2, 3, 4}}, {0x00, {3, 4, 1, 2}}, {0x30, {2, 1, 4, 3}}, {0x10, {4, 3, 2, 1}}};
    for (const Case& c : cases) {
        // The cast makes the trace show a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.descriptor));
        TgaSpec spec;
        spec.descriptor = c.descriptor;
        spec.data = kFourPixels;
        GraphImage image;
        ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(FirstByte(image, i % 2, i / 2), c.expected[i]) << i;
        ReleaseImage(&image);
    }
}

TEST_F(TgaReaderTest, SixteenBitAttributeBitStaysOutsideEveryChannel) {
    TgaSpec spec;
    spec.width = 1;
    spec.height = 1;
    spec.pixelBits = 16;
    // Low byte first this is 0x8000: the top bit alone is set and all fifteen colour bits are
    // zero.
    spec.data = {0x00, 0x80};
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 16);
    EXPECT_EQ(image.format.redMask, 0x7C00u);
    EXPECT_EQ(image.format.alphaWidth, 0);
    EXPECT_EQ(image.format.alphaMask, 0u);
    EXPECT_EQ(image.format.NoneMask, 0x8000u);
    // The bit is reported in NoneMask and not as alpha, yet it stays in the stored pixel.
    EXPECT_EQ(static_cast<uint8_t*>(image.pixels)[1], 0x80);
    ReleaseImage(&image);
}

TEST_F(TgaReaderTest, ColourMapFillsSlotsFromItsFirstIndexAfterTheIdField) {
    TgaSpec spec;
    spec.imageType = 1;
    spec.colorMapType = 1;
    // The four entries fill slots 10 to 13, and each entry's bytes equal its slot number, so a
    // decoded byte tells which slot was used.
    spec.mapFirst = 10;
    spec.mapLength = 4;
    spec.mapEntryBits = 24;
    spec.pixelBits = 8;
    // A reader that did not skip these five bytes would take the letters for colours.
    spec.id = {'h', 'e', 'l', 'l', 'o'};
    spec.colorMap = {10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13};
    // Indices 10 and 13 are the first and last filled slots; 9 and 14 lie just outside and must
    // come out as 0.
    spec.data = {10, 13, 9, 14};
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
    EXPECT_EQ(image.format.bitDepth, 24);
    const uint8_t expected[4] = {10, 13, 0, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FirstByte(image, i % 2, i / 2), expected[i]) << i;
    ReleaseImage(&image);
}

TEST_F(TgaReaderTest, TrueColourPixelsFollowAColourMapTheyDoNotUse) {
    TgaSpec spec;
    spec.colorMapType = 1;
    spec.mapLength = 2;
    // Rounding 15 bits down to one byte would skip only two of the map's four bytes, and the first
    // pixel would then begin with 0xEE.
    spec.mapEntryBits = 15;  // two bytes each
    spec.colorMap = {0xEE, 0xEE, 0xEE, 0xEE};
    spec.data = kFourPixels;
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FirstByte(image, i % 2, i / 2), i + 1) << i;
    ReleaseImage(&image);
}

TEST_F(TgaReaderTest, RunLengthPacketsRepeatOrCopyAndStopAtTheLastPixel) {
    // In a packet's first byte the top bit selects repeat, and the low seven bits hold the count
    // less one. So 0x82 repeats one value three times and 0x00 copies a single pixel. In the cut
    // case 0x81 fills two pixels and 0x85 asks for six more, of which only two fit.
    struct Case {
        const char* name;
        uint8_t type;
        Bytes data;
        bool footer;
        uint8_t expected[4];
    } cases[] = {
        {"repeat then literal", 10, {0x82, 7, 7, 7, 0x00, 9, 9, 9}, false, {7, 7, 7, 9}},
        {"literal of three then repeat",
         10,
         {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x80, 4, 4, 4},
         false,
         {1, 2, 3, 4}},
        {"packet past the last pixel is cut", 10, {0x81, 5, 5, 5, 0x85, 6, 6, 6}, false, {5, 5, 6, 6}},
        {"data before a footer", 10, {0x83, 8, 8, 8}, true, {8, 8, 8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaSpec spec;
        spec.imageType = c.type;
        spec.data = c.data;
        spec.footer = c.footer;
        GraphImage image;
        ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(FirstByte(image, i % 2, i / 2), c.expected[i]) << i;
        ReleaseImage(&image);
    }
}

TEST_F(TgaReaderTest, ImplausibleHeadersAreTurnedDownQuietly) {
    // Starts from a complete 2x2 picture and applies the case's change before the bytes are built.
    // The parameter is auto because every lambda passed in has its own type.
    auto with = [](auto change) {
        TgaSpec spec;
        spec.data = kFourPixels;
        change(spec);
        return MakeTga(spec);
    };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"greyscale type 3", ReadPicture("tga_grey.tga")},
        {"type 0", with([](TgaSpec& s) { s.imageType = 0; })},
        {"type 11", with([](TgaSpec& s) { s.imageType = 11; })},
        {"x origin 1", with([](TgaSpec& s) { s.xOrigin = 1; })},
        {"width 4096", with([](TgaSpec& s) { s.width = 4096; })},
        {"width 0", with([](TgaSpec& s) { s.width = 0; })},
        {"15-bit pixels", with([](TgaSpec& s) { s.pixelBits = 15; })},
        {"colour-mapped with 16-bit indices", with([](TgaSpec& s) {
             s.imageType = 1;
             s.mapLength = 1;
             s.mapEntryBits = 24;
             s.pixelBits = 16;
         })},
        {"colour map past 256 entries", with([](TgaSpec& s) {
             s.imageType = 1;
             s.mapFirst = 250;
             s.mapLength = 7;
             s.mapEntryBits = 24;
             s.pixelBits = 8;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeTgaImage, c.bytes, &image), -1);
    }
    // Missing data does write a log line, so silence shows that the header decided. The 4096-wide
    // case, for example, has only 12 bytes of pixels and still must not be reported as cut short.
    EXPECT_FALSE(LogHasRefusal(kKind));
}

TEST_F(TgaReaderTest, WidestAcceptedPictureIs4095) {
    TgaSpec spec;
    // One below the width of 4096 that is turned down above, so the two tests together fix the
    // limit from both sides.
    spec.width = 4095;
    spec.height = 1;
    spec.data = Bytes(4095 * 3, 0x11);
    GraphImage image;
    ASSERT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), 0);
    EXPECT_EQ(image.width, 4095);
    ReleaseImage(&image);
}

TEST_F(TgaReaderTest, MissingDataIsRefusedWithALogLine) {
    // The plain case is one byte short of the 12 that 2x2 pixels need. In the packet cases 0x82
    // fills three pixels, so the shortage falls on the fourth: no packet, two of its three value
    // bytes, or a packet byte with nothing behind it.
    struct Case {
        const char* name;
        uint8_t type;
        Bytes data;
        bool footer;
    } cases[] = {
        {"plain pixels cut short", 2, Bytes(11), false},
        {"packets end before the last pixel", 10, {0x82, 1, 1, 1}, false},
        {"repeat value cut short", 10, {0x82, 1, 1, 1, 0x80, 2, 2}, false},
        {"literal values cut short", 10, {0x82, 1, 1, 1, 0x00, 2, 2}, false},
        // Without the footer the packet would take its value from the footer's bytes.
        {"packets that reach into the footer", 10, {0x82, 1, 1, 1, 0x80}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must write its own refusal, so the lines of the previous one are cleared
        // first.
        StartFreshLog();
        TgaSpec spec;
        spec.imageType = c.type;
        spec.data = c.data;
        // The footer adds 26 bytes, more than the last packet lacks, so the length of the file
        // alone does not reveal the shortage.
        spec.footer = c.footer;
        GraphImage image;
        EXPECT_EQ(DecodeBytes(DecodeTgaImage, MakeTga(spec), &image), -1);
        EXPECT_TRUE(LogHasRefusal(kKind));
    }
}

TEST_F(TgaReaderTest, CutFilesAreRefusedAndDamagedOnesNeverOverrun) {
    // The four files cover plain pixels, run-length packets, a colour map, and a colour map
    // together with packets.
    for (const char* file : {"tga_rgb24.tga", "tga_argb32_rle.tga", "tga_pal8.tga", "tga_pal8_rle.tga"}) {
        const Bytes bytes = ReadPicture(file);
        // 18 is the length of the fixed header, the same as MakeTga writes.
        ExpectCutsRefused(DecodeTgaImage, bytes, bytes.size(), 18, kKind, file);
        ExpectDamageHandled(DecodeTgaImage, bytes, file);
    }
}

}  // namespace

}  // namespace tga_reader_test
