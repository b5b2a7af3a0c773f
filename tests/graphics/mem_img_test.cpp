// Memory images: pitches and row shifts, the initialised-record rule, views, fills, copies, the
// transfer from a GraphImage with its palette, premultiplied copy and run codes, and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QvLib.h"
#include "base/memory.h"
#include "graphics/draw_settings.h"
#include "graphics/mem_img.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "image/graph_image.h"
#include "screen/screen.h"

namespace {

// Each test starts from a zeroed record and must leave no tracked block behind.
class MemImgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The count is taken before the test allocates, so TearDown can compare against it
        // whatever earlier suites left allocated.
        allocs_ = GetAllocCount_NoLock();
        ResetDrawSettings_NoLock(0);
    }
    void TearDown() override {
        // Records a test didn't set up, or has already freed, are harmless here because FreeMemImg
        // ignores a record without the magic. Images held in a test's local variables aren't
        // covered and must be freed by that test.
        for (MEMIMG* img : {&a_, &b_}) FreeMemImg(img);
        for (GraphImage* g : {&ga_, &gb_}) FreeGraphImage_NoLock(g);
        EXPECT_EQ(GetAllocCount_NoLock(), allocs_);
    }
    int allocs_ = 0;
    // Zeroing matters to InitMemImg: a set magic makes it refuse the record, and a non-null pixels
    // pointer is taken as the caller's own buffer.
    MEMIMG a_{}, b_{};
    GraphImage ga_{}, gb_{};
};

uint32_t PixelAt(const MEMIMG& img, int x, int y) {
    // The address is worked out from the pitch because rowShift may be -1. The value returned is
    // raw, in the image's own format.
    return LoadPixelBytes(img.pixels + y * img.pitch + x * img.format->bytesPerPixel,
                          img.format->bytesPerPixel);
}
uint32_t PixelAt(const GraphImage& img, int x, int y) {
    int bytes = img.format.bytesPerPixel;
    return LoadPixelBytes(static_cast<const uint8_t*>(img.pixels) + y * int(img.pitch) + x * bytes, bytes);
}
void SetPixel(GraphImage& img, int x, int y, uint32_t v) {
    int bytes = img.format.bytesPerPixel;
    StorePixelBytes(static_cast<uint8_t*>(img.pixels) + y * int(img.pitch) + x * bytes, bytes, v);
}
// A one-row 8-bit index picture over the caller's bytes.
GraphImage IndexPicture(uint8_t* row, int width) {
    // The picture only points at the caller's row, so the row must outlive it and it must not go
    // to FreeGraphImage_NoLock. One byte per pixel makes the pitch equal to the width.
    GraphImage pal{};
    MakeColorFormatPal8_NoLock(&pal.format);
    pal.width = width;
    pal.height = 1;
    pal.pitch = uint32_t(width);
    pal.pixels = row;
    return pal;
}
std::vector<uint8_t> RunCodes(const MEMIMG& img, size_t n) {
    // The codes carry no stored length here, so the caller passes the number of bytes it expects,
    // end codes included.
    return std::vector<uint8_t>(img.runCodes, img.runCodes + n);
}

TEST_F(MemImgTest, AutomaticAndGivenPitchesWithTheirRowShifts) {
    struct Case {
        int type, palette, alpha, width, pitch;
        int bytes, wantPitch, wantShift;
    } cases[] = {
        {1, 0, 0, 100, -1, 4, 400, -1},  // 512 is not 400
        {1, 0, 0, 32, -1, 4, 128, 7},
        {0, 0, 0, 3, -1, 2, 16, -1},   // a 6-byte row rounds to 16, its power
                                       // of two is 8
        {0, 0, 0, 7, -1, 2, 16, 4},    // 14 bytes round to 16, which is also its power of two
        {0, 0, 1, 10, -1, 4, 48, -1},  // 565 with alpha takes 4 bytes a pixel
        {0, 1, 0, 33, -1, 1, 48, -1},
        {1, 1, 0, 5, -1, 1, 16, -1},
        {2, 0, 0, 5, -1, 1, 16, -1},
        {3, 0, 0, 9, -1, 2, 32, 5},
        {1, 0, 0, 10, 256, 4, 256, 8},
        {1, 0, 0, 10, 48, 4, 48, -1},
    };
    // An automatic pitch is the row size rounded up to 16 bytes, and rowShift is set only when
    // that equals the smallest power of two that holds the row. So 9 two-byte pixels take 18
    // bytes, pitch 32 and shift 5. A given pitch is judged by itself: 256 gives 8 and 48 gives -1.
    // With -1, rows must be reached by multiplying, even where the pitch happens to be 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " w" + std::to_string(c.width));
        MEMIMG img{};
        // After the pitch, where -1 asks for an automatic one, come the colour key, the pixel
        // type, the palette flag, the alpha flag and the request for the derived buffers.
        ASSERT_EQ(InitMemImg(&img, c.width, 3, c.pitch, 0, c.type, c.palette, c.alpha, 0), 0);
        EXPECT_EQ(img.magic, kMemImgMagic);
        EXPECT_EQ(img.format->bytesPerPixel, c.bytes);
        EXPECT_EQ(img.pitch, c.wantPitch);
        EXPECT_EQ(img.rowShift, c.wantShift);
        EXPECT_EQ(img.pixelsBorrowed, 0);
        FreeMemImg(&img);
    }
}

TEST_F(MemImgTest, PaletteExcludesAlphaAndSingleChannelTypesTakeNeitherFlag) {
    struct Case {
        int type, palette, alpha, wantPalette, wantAlpha;
    } cases[] = {{0, 1, 1, 1, 0}, {1, 1, 1, 1, 0}, {2, 1, 1, 0, 0}, {3, 1, 1, 0, 0}, {1, 0, 1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MEMIMG img{};
        ASSERT_EQ(InitMemImg(&img, 4, 4, -1, 0, c.type, c.palette, c.alpha, 1), 0);
        EXPECT_EQ(img.paletteFlag, c.wantPalette);
        EXPECT_EQ(img.alphaFlag, c.wantAlpha);
        // The premultiplied copy exists only alongside alpha, while run codes are allocated for
        // each type in the table except 2, the Z type 3 included.
        EXPECT_EQ(img.premultiplied != nullptr, c.wantAlpha == 1);
        EXPECT_EQ(img.runCodes != nullptr, c.type != 2);
        // The flag order differs between the two functions: GetStdColorFormat takes alpha before
        // palette, InitMemImg takes palette before alpha.
        EXPECT_EQ(img.format, GetStdColorFormat(c.type, c.wantAlpha, c.wantPalette));
        FreeMemImg(&img);
    }
}

TEST_F(MemImgTest, StandardFormatsAreSharedAndUnknownTypesHaveNone) {
    EXPECT_EQ(GetStdColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetStdColorFormat(-1, 0, 0), nullptr);
    EXPECT_EQ(GetStdDDPixelFormat(4, 0, 0), nullptr);
    const ColorFormat* f = GetStdColorFormat(0, 1, 0);
    // Asking twice gives the same address, so formats can be compared by pointer, and changing one
    // through a cast would change it for every image that uses it.
    EXPECT_EQ(f, GetStdColorFormat(0, 1, 0));
    EXPECT_EQ(f->bytesPerPixel, 4);
    // 565 with alpha keeps its colour in the low 16 bits and its alpha in bits 16 to 23, which is
    // why such a pixel needs 4 bytes.
    EXPECT_EQ(f->alphaMask, 0xFF0000u);
    const ColorFormat* z = GetStdColorFormat(3, 1, 1);
    EXPECT_EQ(z->bytesPerPixel, 2);
    EXPECT_EQ(z->redWidth, 16);
    EXPECT_EQ(z->NoneMask, 0u);
    const DDPixelFormat* pf = GetStdDDPixelFormat(1, 1, 0);
    EXPECT_EQ(pf->flags, kDDPFRgb);
    EXPECT_EQ(pf->rgbBitCount, 32u);
    EXPECT_EQ(pf->alphaMask, 0xFF000000u);
    EXPECT_EQ(GetStdDDPixelFormat(2, 0, 0)->redMask, 0xFFu);
}

TEST_F(MemImgTest, AnInitialisedRecordIsRefusedUntilFreed) {
    ASSERT_EQ(InitMemImg(&a_, 8, 8, -1, 0, 1, 0, 0, 0), 0);
    uint8_t* pixels = a_.pixels;
    // The refusal must come before any field is changed, otherwise the first pixel block would be
    // lost and the later free would not match it.
    EXPECT_EQ(InitMemImg(&a_, 16, 2, -1, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(a_.width, 8);
    EXPECT_EQ(a_.pixels, pixels);
    FreeMemImg(&a_);
    EXPECT_EQ(a_.magic, 0u);
    EXPECT_EQ(a_.pixels, nullptr);
    FreeMemImg(&a_);  // ignored without the magic
    EXPECT_EQ(InitMemImg(&a_, 16, 2, -1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(a_.width, 16);
}

TEST_F(MemImgTest, BadSizesAndPitchesAreRefused) {
    EXPECT_EQ(InitMemImg(&a_, 0, 4, -1, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(InitMemImg(&a_, 4, -1, -1, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(InitMemImg(&a_, 4, 4, 8, 0, 1, 0, 0, 0), -1);  // a row of 16 bytes
    EXPECT_EQ(InitMemImg(&a_, 4, 4, -1, 0, 7, 0, 0, 0), -1);
    // 240000 bytes a row times 60000 rows is 14,400,000,000 bytes, beyond 32 bits; the size must
    // be refused, not wrapped to a small allocation.
    EXPECT_EQ(InitMemImg(&a_, 60000, 60000, -1, 0, 1, 0, 0, 0), -1);
    // A failed call leaves the magic clear, so the same record can be tried again and needs no
    // freeing.
    EXPECT_EQ(a_.magic, 0u);
}

TEST_F(MemImgTest, CallersMemoryIsUsedAndLeftAlone) {
    std::vector<uint8_t> mine(64 * 4, 0xAB);
    // Setting pixels before InitMemImg is what makes the image borrow the memory. The buffer must
    // hold pitch times height, here 64 * 4 bytes.
    a_.pixels = mine.data();
    ASSERT_EQ(InitMemImg(&a_, 4, 4, 64, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(a_.pixelsBorrowed, 1);
    EXPECT_EQ(a_.rowShift, 6);
    FillMemImgRect(&a_, nullptr, 0x11223344);
    FreeMemImg(&a_);
    // The buffer is read after FreeMemImg, which shows that borrowed pixels are not released. The
    // fill value is stored low byte first.
    EXPECT_EQ(mine[0], 0x44);
    // A row is 4 pixels of 4 bytes, so byte 16 is the first padding byte before the next row at
    // 64, and fills must not touch it.
    EXPECT_EQ(mine[16], 0xAB);  // past the row
}

TEST_F(MemImgTest, FillsAreClippedToTheImage) {
    ASSERT_EQ(InitScreenMemImg(&a_, 6, 4, 0), 0);
    FillMemImgRect(&a_, nullptr, 0);
    Rect outside{10, 10, 20, 20};
    FillMemImgRect(&a_, &outside, 0xFFFF);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(PixelAt(a_, x, y), 0u);
    // Right and bottom are exclusive. Clipped to the 6 by 4 image, this leaves columns 4 and 5 of
    // rows 0 and 1, so (5,1) is filled and (5,2) is not.
    Rect across{4, -3, 9, 2};
    FillMemImgRect(&a_, &across, 0x1234ABCD);  // 16-bit pixels take the low half
    EXPECT_EQ(PixelAt(a_, 3, 0), 0u);
    EXPECT_EQ(PixelAt(a_, 4, 0), 0xABCDu);
    EXPECT_EQ(PixelAt(a_, 5, 1), 0xABCDu);
    EXPECT_EQ(PixelAt(a_, 5, 2), 0u);

    ASSERT_EQ(InitZBufferMemImg(&b_, 3, 3), 0);
    EXPECT_EQ(b_.pixelType, kMemImgZ16);
    FillMemImgRect(&b_, nullptr, 0xFFFF);
    EXPECT_EQ(PixelAt(b_, 2, 2), 0xFFFFu);
}

TEST_F(MemImgTest, ScreenImageTypeFollowsTheRequestedDepth) {
    for (auto [bits, type] : {std::pair{32, kMemImgXrgb}, std::pair{16, kMemImg565}}) {
        ASSERT_EQ(ChangeScreenMode(640, 480, bits, 60), 0);  // recorded: no screen runs here
        // Type -1 takes the pixel type from the requested screen depth, while a type of 0 or more,
        // as in the fill test, is used as given.
        ASSERT_EQ(InitScreenMemImg(&a_, 4, 4, -1), 0);
        EXPECT_EQ(a_.pixelType, type) << bits;
        FreeMemImg(&a_);
    }
    // The recorded mode outlives the test and would otherwise decide the type of screen images
    // made later.
    screen::ResetScreenState();
}

TEST_F(MemImgTest, ViewsShareTheParentsPixelsAndPalette) {
    ASSERT_EQ(InitMemImg(&a_, 8, 6, -1, 5, 1, 1, 0, 1), 0);
    FillMemImgRect(&a_, nullptr, 0);
    MEMIMG view{};
    // The view starts at column 2, row 3 and is 4 by 2. Palette pixels are one byte wide, so the
    // column offset is simply 2. The view owns no block: it isn't freed here, the allocation count
    // still balances, and the parent must outlive it.
    MakeSubMemImg(&view, &a_, 2, 3, 4, 2);
    EXPECT_EQ(view.pixels, a_.pixels + 3 * a_.pitch + 2);
    EXPECT_EQ(view.palette, a_.palette);
    EXPECT_EQ(view.colorKey, 5u);
    EXPECT_EQ(view.runCodes, nullptr);
    EXPECT_EQ(MemImgHasPixels(&view), 1);
    // A null rectangle means the whole view, not the whole parent: columns 2 to 5 of rows 3 and 4
    // change, and the pixels just outside keep 0.
    FillMemImgRect(&view, nullptr, 9);
    EXPECT_EQ(PixelAt(a_, 2, 3), 9u);
    EXPECT_EQ(PixelAt(a_, 5, 4), 9u);
    EXPECT_EQ(PixelAt(a_, 6, 4), 0u);
    EXPECT_EQ(PixelAt(a_, 2, 5), 0u);
}

TEST_F(MemImgTest, RunCodesOfKeyAndAlphaRows) {
    // 130 key pixels: two full runs and a run of two.
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(130, 1, &ga_), 0);
    FillGraphImageColor_NoLock(&ga_, 0, 0, 0, 255);
    ASSERT_EQ(InitMemImg(&a_, 130, 1, -1, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 130, 1, 0, 0, 0), 0);
    EXPECT_EQ(a_.runCodesValid, 1);
    // A code holds its kind in the top two bits and the run length less one in the low six, so a
    // run covers at most 64 pixels. 130 splits into 64, 64 and 2, giving 0x3F, 0x3F and 0x01, and
    // 0xC0 ends the row.
    EXPECT_EQ(RunCodes(a_, 4), (std::vector<uint8_t>{0x3F, 0x3F, 0x01, 0xC0}));

    // Alphas 0, 0, 128, 255, 255, 255 over two rows.
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(6, 2, &gb_), 0);
    const int alphas[6] = {0, 0, 128, 255, 255, 255};
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 6; x++) SetPixel(gb_, x, y, uint32_t(alphas[x]) << 24 | 0x102030);
    ASSERT_EQ(InitMemImg(&b_, 6, 2, -1, 0, 1, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&gb_, nullptr, &b_, 0, 0, 6, 2, 0, 0, 1), 0);
    // The kinds are 0x00 for transparent, 0x80 for partly transparent and 0x40 for opaque. Two
    // clear pixels give 0x01, the one at 128 gives 0x80, and three opaque ones give 0x42. The
    // second row's codes follow directly after the first row's 0xC0.
    EXPECT_EQ(RunCodes(b_, 8), (std::vector<uint8_t>{0x01, 0x80, 0x42, 0xC0, 0x01, 0x80, 0x42, 0xC0}));
}

TEST_F(MemImgTest, RunCodesOf565AlphaAndPaletteImages) {
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(4, 1, &ga_), 0);
    const uint32_t argb[4] = {0xFF00FF00, 0x80FF0000, 0x00000000, 0x01000000};
    for (int x = 0; x < 4; x++) SetPixel(ga_, x, 0, argb[x]);
    ASSERT_EQ(InitMemImg(&a_, 4, 1, -1, 0, 0, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 4, 1, 0, 0, 1), 0);
    EXPECT_EQ(PixelAt(a_, 0, 0) & 0x00FFFFFF, 0xFF07E0u);
    // Only alpha 255 counts as opaque and only 0 as transparent, so the last pixel, with alpha 1,
    // gets the blended kind 0x80.
    EXPECT_EQ(RunCodes(a_, 4), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0x80}));

    // Palette images compare the index with the key (index 2 here).
    uint8_t row[5] = {2, 2, 7, 2, 0};
    GraphImage pal = IndexPicture(row, 5);
    ASSERT_EQ(InitMemImg(&b_, 5, 1, -1, 2, 1, 1, 0, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&pal, nullptr, &b_, 0, 0, 5, 1, 0, 0, 1), 0);
    // The count is the highest index used plus one, here 7 + 1, not the number of different
    // indices.
    EXPECT_EQ(b_.paletteCount, 8);
    // Index 0 is drawn as opaque because only the key index 2 is transparent: a run of two keys,
    // one opaque, one key, one opaque, then the end code.
    EXPECT_EQ(RunCodes(b_, 5), (std::vector<uint8_t>{0x01, 0x40, 0x00, 0x40, 0xC0}));
}

TEST_F(MemImgTest, PremultipliedCopyScalesColoursByAlpha) {
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(2, 1, &ga_), 0);
    SetPixel(ga_, 0, 0, 0x80FF4020);
    SetPixel(ga_, 1, 0, 0xFFFFFFFF);
    ASSERT_EQ(InitMemImg(&a_, 2, 1, -1, 0, 1, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 2, 1, 0, 0, 0), 0);
    ASSERT_EQ(a_.premultipliedValid, 1);
    EXPECT_EQ(LoadPixelBytes(a_.premultiplied, 4), 0x807F2010u);  // red 255 at 128 gives 127
    // Scaling multiplies by alpha and divides by 256, so even a fully opaque 255 becomes 255 * 255
    // / 256 = 254. The alpha byte itself is kept unscaled.
    EXPECT_EQ(LoadPixelBytes(a_.premultiplied + 4, 4), 0xFFFEFEFEu);

    // 565 with alpha: each field scaled in place, byte 2 the alpha, byte 3 zero.
    ASSERT_EQ(InitMemImg(&b_, 2, 1, -1, 0, 0, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &b_, 0, 0, 2, 1, 0, 0, 0), 0);
    uint32_t p = LoadPixelBytes(b_.premultiplied, 4);
    EXPECT_EQ(p >> 16, 0x80u);
    EXPECT_EQ(p >> 11 & 0x1F, 15u);             // 31 x 128 / 256
    EXPECT_EQ(p >> 5 & 0x3F, 16u * 128 / 256);  // green 0x40 is 16 in six bits
}

TEST_F(MemImgTest, APartialTransferLeavesTheDerivedBuffersInvalid) {
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(4, 4, &ga_), 0);
    FillGraphImageColor_NoLock(&ga_, 1, 2, 3, 128);
    ASSERT_EQ(InitMemImg(&a_, 4, 4, -1, 0, 1, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 4, 4, 0, 0, 0), 0);
    EXPECT_EQ(a_.runCodesValid, 1);
    // Two of the four columns change, so the run codes and premultiplied colours no longer
    // describe the whole image. The transfer clears the valid flags and leaves the buffers
    // allocated, so users must check the flags and not just the pointers.
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 2, 4, 0, 0, 0), 0);
    EXPECT_EQ(a_.runCodesValid, 0);
    EXPECT_EQ(a_.premultipliedValid, 0);
}

TEST_F(MemImgTest, TransfersAreCutToWhatBothImagesHold) {
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(4, 4, &ga_), 0);
    FillGraphImageColor_NoLock(&ga_, 255, 255, 255, 255);
    ASSERT_EQ(InitMemImg(&a_, 3, 3, -1, 0, 1, 0, 0, 1), 0);
    FillMemImgRect(&a_, nullptr, 0);
    // Asks for more than the picture has, placed partly outside the image.
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 2, 2, 10, 10, 1, -1, 0), 0);
    EXPECT_EQ(PixelAt(a_, 1, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(PixelAt(a_, 2, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(PixelAt(a_, 0, 0), 0u);
    EXPECT_EQ(PixelAt(a_, 1, 1), 0u);
    // When the cut leaves nothing the result is -1: first the source column 5 is past a width of
    // 4, then the destination column 3 is past a width of 3.
    EXPECT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 5, 0, 2, 2, 0, 0, 0), -1);
    EXPECT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 2, 2, 3, 0, 0), -1);
}

TEST_F(MemImgTest, PicturesComeBackUnchangedFromTheirMemoryImage) {
    // An alpha picture through a 32-bit alpha image, and 565-exact colours through a 16-bit one.
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(5, 3, &ga_), 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            SetPixel(ga_, x, y, uint32_t(x * 60) << 24 | uint32_t(y * 70 + x) << 8 | 0xC0);
    ASSERT_EQ(InitMemImg(&a_, 5, 3, -1, 0, 1, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 5, 3, 0, 0, 1), 0);
    ASSERT_EQ(CreateGraphImageARGB8_NoLock(5, 3, &gb_), 0);
    TransferMemImgToGraphImage(&gb_, &a_, 0, 0, 5, 3, 0, 0, 0, 0);
    // The first column has alpha 0 but must come back with its colour, so the pixels themselves
    // stay unscaled and only the separate premultiplied copy is multiplied by alpha.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) EXPECT_EQ(PixelAt(gb_, x, y), PixelAt(ga_, x, y)) << x << "," << y;
    // gb_ is created again below, and its first block has to be released before the record is
    // reused.
    FreeGraphImage_NoLock(&gb_);

    // These values have zeros in the bits that 565 drops: 0xF8 is 31 * 8, 0xFC is 63 * 4 and 0x08
    // is 1 * 8. They can come back exactly, which an arbitrary colour could not.
    FillGraphImageColor_NoLock(&ga_, 0xF8, 0xFC, 0x08, 255);
    SetPixel(ga_, 4, 2, 0xFF000000);
    ASSERT_EQ(InitMemImg(&b_, 5, 3, -1, 0, 0, 0, 0, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &b_, 0, 0, 5, 3, 0, 0, 0), 0);
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(5, 3, &gb_), 0);
    TransferMemImgToGraphImage(&gb_, &b_, 0, 0, 5, 3, 0, 0, 0, 0);
    EXPECT_EQ(PixelAt(gb_, 0, 0) & 0xFFFFFF, 0xF8FC08u);
    EXPECT_EQ(PixelAt(gb_, 4, 2) & 0xFFFFFF, 0u);
    // With key transparency the key pixels (black) leave the destination alone.
    FillGraphImageColor_NoLock(&gb_, 1, 2, 3, 255);
    // The last argument turns on key transparency. The earlier call with 0 copied the black pixel
    // like any other.
    TransferMemImgToGraphImage(&gb_, &b_, 0, 0, 5, 3, 0, 0, 0, 1);
    EXPECT_EQ(PixelAt(gb_, 4, 2) & 0xFFFFFF, 0x010203u);
    EXPECT_NE(PixelAt(gb_, 3, 2) & 0xFFFFFF, 0x010203u);
}

TEST_F(MemImgTest, PaletteImagesTakeTheIndicesAndTheSourcePalette) {
    uint8_t row[4] = {0, 3, 1, 0};
    GraphImage pal = IndexPicture(row, 4);
    pal.format.palette[3] = PaletteEntry{0x08, 0xFC, 0xF8, 0};  // blue, green, red
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        MEMIMG img{};
        ASSERT_EQ(InitMemImg(&img, 4, 1, -1, 0, type, 1, 0, 1), 0);
        ASSERT_EQ(TransferGraphImageToMemImg(&pal, nullptr, &img, 0, 0, 4, 1, 0, 0, 1), 0);
        EXPECT_EQ(img.paletteCount, 4);
        EXPECT_EQ(PixelAt(img, 1, 0), 3u);
        // Entries of a 565 palette are two bytes wide, so entry 3 lies at byte 6, although the
        // palette pointer's own elements are four bytes.
        uint32_t entry =
            type == 0 ? LoadPixelBytes(reinterpret_cast<uint8_t*>(img.palette) + 6, 2) : img.palette[3];
        // In 565 the colour is 31 << 11 | 63 << 5 | 1 = 0xFFE1. The 32-bit entry puts red in bits
        // 16 to 23, the reverse of the byte order in PaletteEntry.
        EXPECT_EQ(entry, type == 0 ? 0xFFE1u : 0xF8FC08u);
        // 512 bytes cover all 256 two-byte entries of the 565 palette, but only the first 128
        // entries of the 32-bit one.
        EXPECT_EQ(std::memcmp(img.palette, img.paletteCopy, 512), 0);
        // Palette images have no colours of their own to give back.
        GraphImage out{};
        ASSERT_EQ(CreateGraphImageXRGB8_NoLock(4, 1, &out), 0);
        FillGraphImageColor_NoLock(&out, 9, 9, 9, 255);
        TransferMemImgToGraphImage(&out, &img, 0, 0, 4, 1, 0, 0, 0, 0);
        EXPECT_EQ(PixelAt(out, 1, 0) & 0xFFFFFF, 0x090909u);
        FreeGraphImage_NoLock(&out);
        FreeMemImg(&img);
    }
    // A palette image refuses pictures that are not indices, and keeps its palette.
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(4, 1, &ga_), 0);
    ASSERT_EQ(InitMemImg(&a_, 4, 1, -1, 0, 1, 1, 0, 1), 0);
    // The marker is written before the call to show that the refusal comes before the palette is
    // loaded.
    a_.palette[0] = 0x123456;
    EXPECT_LT(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 4, 1, 0, 0, 1), 0);
    EXPECT_EQ(a_.palette[0], 0x123456u);
}

TEST_F(MemImgTest, SingleChannelImagesTakeTheSourceRed) {
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(2, 1, &ga_), 0);
    SetPixel(ga_, 0, 0, 0x00C01020);
    SetPixel(ga_, 1, 0, 0x0005FFFF);
    ASSERT_EQ(InitMemImg(&a_, 2, 1, -1, 0, 2, 0, 0, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, nullptr, &a_, 0, 0, 2, 1, 0, 0, 0), 0);
    // The colours are chosen to tell red from brightness: the second pixel has full green and blue
    // but red 5, and must store 5.
    EXPECT_EQ(PixelAt(a_, 0, 0), 0xC0u);
    EXPECT_EQ(PixelAt(a_, 1, 0), 0x05u);
    // Type 2 has no run code buffer, so the flag stays 0 even though derived buffers were asked
    // for and the whole image was transferred.
    EXPECT_EQ(a_.runCodesValid, 0);
}

TEST_F(MemImgTest, AlphaComesFromAnAlphaPicture) {
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(3, 1, &ga_), 0);
    FillGraphImageColor_NoLock(&ga_, 200, 100, 50, 255);
    ASSERT_EQ(CreateGraphImageXRGB8_NoLock(3, 1, &gb_), 0);
    // Only the red byte is set, which shows that the alpha is read from red. The picture's own
    // opaque fill is replaced, and a pixel with alpha 0 still keeps its colour.
    SetPixel(gb_, 0, 0, 0x000000);
    SetPixel(gb_, 1, 0, 0x7F0000);
    SetPixel(gb_, 2, 0, 0xFF0000);
    ASSERT_EQ(InitMemImg(&a_, 3, 1, -1, 0, 1, 0, 1, 1), 0);
    ASSERT_EQ(TransferGraphImageToMemImg(&ga_, &gb_, &a_, 0, 0, 3, 1, 0, 0, 1), 0);
    EXPECT_EQ(PixelAt(a_, 0, 0), 0x00C86432u);
    EXPECT_EQ(PixelAt(a_, 1, 0), 0x7FC86432u);
    EXPECT_EQ(RunCodes(a_, 4), (std::vector<uint8_t>{0x00, 0x80, 0x40, 0xC0}));
}

TEST_F(MemImgTest, KeyColourPixelsBecomeTransparentInAlphaImages) {
    // The image's key is a value in its own format; pixels of that colour get alpha 0.
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        GraphImage rgb{};
        ASSERT_EQ(CreateGraphImageRGB24_NoLock(3, 1, &rgb), 0);
        FillGraphImageColor_NoLock(&rgb, 255, 0, 255, 255);
        SetPixel(rgb, 1, 0, 0x203040);
        // The key must be composed in the alpha layout of the image's type. A key in the 24-bit
        // source's layout would not match for 565.
        const ColorFormat* f = GetStdColorFormat(type, 1, 0);
        MEMIMG img{};
        ASSERT_EQ(InitMemImg(&img, 3, 1, -1, ComposeColorValue_NoLock(f, 255, 0, 255, 255), type, 0, 1, 1),
                  0);
        ASSERT_EQ(TransferGraphImageToMemImg(&rgb, nullptr, &img, 0, 0, 3, 1, 0, 0, 1), 0);
        // The two magenta pixels become transparent, 0x00 each. The middle one comes from a source
        // without alpha and counts as opaque, 0x40.
        EXPECT_EQ(RunCodes(img, 4), (std::vector<uint8_t>{0x00, 0x40, 0x00, 0xC0}));
        FreeMemImg(&img);
        FreeGraphImage_NoLock(&rgb);
    }
}

TEST_F(MemImgTest, CopiesBetweenImagesConvertAndClip) {
    ASSERT_EQ(InitMemImg(&a_, 4, 4, -1, 0, 0, 0, 0, 0), 0);
    FillMemImgRect(&a_, nullptr, 0xF800);  // red
    ASSERT_EQ(InitMemImg(&b_, 3, 3, -1, 0, 1, 0, 0, 0), 0);
    FillMemImgRect(&b_, nullptr, 0);
    Rect src{1, 1, 4, 4};
    // The source rectangle is 3 by 3, but from (1,1) only 2 by 2 pixels fit in the destination.
    // Red 31 widens to 0xF8 by shifting, not to 0xFF.
    EXPECT_EQ(BltMemImgToMemImg(&b_, &a_, &src, 1, 1), 0);
    EXPECT_EQ(PixelAt(b_, 0, 0), 0u);
    EXPECT_EQ(PixelAt(b_, 1, 1) & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(PixelAt(b_, 2, 2) & 0xFFFFFF, 0xF80000u);
    // A destination column equal to the width leaves nothing to copy, which is reported as -1 and
    // not as an empty success.
    EXPECT_EQ(BltMemImgToMemImg(&b_, &a_, nullptr, 3, 0), -1);
}

TEST_F(MemImgTest, FilesLoadIntoImagesWithTheirDerivedBuffers) {
    std::string dir = std::string(QV_TEST_DATA_DIR) + "/pictures/";
    // The caller names the type and whether a palette is wanted, but not alpha; the alpha flag
    // checked below follows from the picture. The record must be zeroed first, as for InitMemImg.
    ASSERT_EQ(LoadMemImgFromFile((dir + "png_rgba8.png").c_str(), &a_, 1, 0), 0);
    EXPECT_EQ(a_.width, 4);
    EXPECT_EQ(a_.alphaFlag, 1);
    EXPECT_EQ(a_.runCodesValid, 1);
    EXPECT_EQ(a_.premultipliedValid, 1);
    EXPECT_EQ(PixelAt(a_, 1, 0), 0x8000FF00u);  // green at alpha 128

    ASSERT_EQ(ChangeScreenMode(640, 480, 32, 60), 0);  // recorded: no screen runs here
    // Type -1 takes the depth from the screen mode, so the mode has to be recorded before the
    // load.
    ASSERT_EQ(LoadMemImgFromFile((dir + "bmp_pal8.bmp").c_str(), &b_, -1, 1), 0);
    EXPECT_EQ(b_.paletteFlag, 1);
    EXPECT_EQ(b_.pixelType, kMemImgXrgb);  // the screen asks for 32 bits
    EXPECT_EQ(b_.palette[PixelAt(b_, 1, 0)], 12u << 16 | 243u << 8 | 37u);

    screen::ResetScreenState();
    MEMIMG none{};
    EXPECT_EQ(LoadMemImgFromFile((dir + "no_such_picture.png").c_str(), &none, 0, 0), -1);
    // A failed load leaves the record unset, so this local image needs no FreeMemImg.
    EXPECT_EQ(none.magic, 0u);
}

}  // namespace
