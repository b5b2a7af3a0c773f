// GraphImage: creation, fill, single pixels, the clipped copy, mirroring, and the loader
// dispatch through the program's slots and the built-in table.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "base/stream.h"
#include "image/color_format.h"
#include "image/graph_image.h"
#include "test_support.h"

namespace {

// Builds small images, changes them through the library's calls and reads the result back, either
// as raw 32-bit memory or through the pixel getters. The copy test compares every destination
// pixel with a rectangle worked out by hand, so stray writes show as well as missing ones. The
// loader tests register tagged loaders in a table that outlives a single test; a shared call
// counter shows which of them ran, and the fixture removes them afterwards.
uint32_t Pixel32(const GraphImage& g, int x, int y) {
    uint32_t v;
    // Rows are found through the pitch, but the column step is fixed at 4 bytes, so this works for
    // 32-bit images only.
    std::memcpy(&v, static_cast<uint8_t*>(g.pixels) + size_t(y) * g.pitch + size_t(x) * 4, 4);
    return v;
}

TEST(GraphImageCreate, PitchRoundsRowsToFourBytes) {
    GraphImage g;
    ASSERT_EQ(CreateGraphImageRGB24(5, 2, &g), 0);
    // Five pixels of 3 bytes make 15, rounded up to 16; four pixels make 12, which needs no
    // padding.
    EXPECT_EQ(g.pitch, 16u);
    EXPECT_EQ(g.format.bitDepth, 24);
    FreeGraphImage(&g);
    ASSERT_EQ(CreateGraphImageRGB24(4, 2, &g), 0);
    EXPECT_EQ(g.pitch, 12u);
    FreeGraphImage2(&g);
    GraphImage zero{};
    // The comparison covers every byte of the struct, so FreeGraphImage2 must clear the format and
    // sizes as well as the pixel pointer.
    EXPECT_EQ(std::memcmp(&g, &zero, sizeof g), 0);
}

TEST(GraphImageCreate, BadSizesAreRefusedWithALogLineAndNothingHeld) {
    qvtest::StartFreshLog();
    int before = GetAllocCount();
    struct Case {
        int w, h;
    } cases[] = {{0, 4}, {4, 0}, {-1, 4}, {65536, 1}, {65535, 65535}};
    // 65535x65535 keeps each side within 16 bits, yet at 4 bytes a pixel it needs about 17 GB,
    // more than a 32-bit size can hold.
    for (const Case& c : cases) {
        GraphImage g;
        EXPECT_EQ(CreateGraphImageARGB8(c.w, c.h, &g), -1) << c.w << "x" << c.h;
        EXPECT_EQ(g.pixels, nullptr);
        EXPECT_EQ(FillGraphImageColor(&g, 1, 2, 3, 4), -1);
        // Freeing an image whose creation was refused must do no harm and leave the allocation
        // count as it was.
        FreeGraphImage(&g);
    }
    EXPECT_EQ(GetAllocCount(), before);
    EXPECT_NE(qvtest::ReadLog().find("グラフィックイメージのサイズが不正です"), std::string::npos);
}

TEST(GraphImagePixels, FillComposesInTheImageFormat) {
    GraphImage a, x;
    CreateGraphImageARGB8(3, 2, &a);
    CreateGraphImageXRGB8(3, 2, &x);
    FillGraphImageColor(&a, 255, 0, 0, 255);
    // XRGB has no alpha channel: the fill passes alpha 0, yet the spare top byte must come out as
    // FF.
    FillGraphImageColor(&x, 0, 0, 255, 0);
    for (int y = 0; y < 2; y++)
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Pixel32(a, i, y), 0xFFFF0000u);
            EXPECT_EQ(Pixel32(x, i, y), 0xFF0000FFu);
        }
    FreeGraphImage(&a);
    FreeGraphImage(&x);
}

TEST(GraphImagePixels, SetAndGetCheckBoundsAndSplit) {
    GraphImage g;
    CreateGraphImageRGB24(3, 3, &g);
    FillGraphImageColor(&g, 0, 0, 0, 0);
    EXPECT_EQ(SetGraphImagePixel(&g, 2, 1, 10, 20, 30, 0), 0);
    int r, gg, b, a;
    EXPECT_EQ(GetGraphImagePixel(&g, 2, 1, &r, &gg, &b, &a), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(gg, 20);
    EXPECT_EQ(b, 30);
    EXPECT_EQ(a, 0);
    // 10, 20 and 30 are 0A, 14 and 1E in hex; the top byte is 0 because a 24-bit image stores no
    // alpha.
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 2, 1), 0x000A141Eu);
    // Valid coordinates run from 0 to 2, so each pair is just one step outside a different edge.
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, 3}, {0, -1}}) {
        EXPECT_EQ(SetGraphImagePixel(&g, x, y, 1, 1, 1, 1), -1);
        EXPECT_EQ(GetGraphImagePixel(&g, x, y, &r, nullptr, nullptr, nullptr), -1);
        // The packed getter reports failure as 0, which is also a legal colour; only the split
        // getter tells the two apart.
        EXPECT_EQ(GetGraphImagePixelARGB(&g, x, y), 0u);
    }
    FreeGraphImage(&g);
}

TEST(GraphImagePixels, PackedReadPutsTopBitsOnByteTops) {
    uint16_t px = 0xFFFF;
    GraphImage g{};
    MakeColorFormatFromMasks(&g.format, 16, 0xF800, 0x07E0, 0x001F, 0);
    g.width = g.height = 1;
    g.pitch = 2;
    // The pixels belong to a local variable, so this image must not be handed to a freeing
    // function.
    g.pixels = &px;
    // Narrow channels are shifted up, not widened by repeating bits: five ones give F8 and six
    // give FC.
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 0, 0), 0x00F8FCF8u);
    // Channels wider than a byte give their top 8 bits (A2R10G10B10: alpha 3, red all ones,
    // green only its top bit, blue only its low 8 bits).
    uint32_t wide = 0xFFF800FFu;
    MakeColorFormatFromMasks(&g.format, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);
    g.pitch = 4;
    g.pixels = &wide;
    // Ten-bit channels lose their low 2 bits: green 0x200 becomes 80 and blue 0x0FF becomes 3F.
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 0, 0), 0xC0FF803Fu);
    g.pixels = nullptr;
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 0, 0), 0u);
    // A palette image reads as the colour of its entry.
    uint8_t index = 3;
    MakeColorFormatPal8(&g.format);
    // The entry is initialised as blue, green, red, reserved, hence red 10 and blue 30 in the
    // result.
    g.format.palette[3] = PaletteEntry{0x30, 0x20, 0x10, 0};
    g.pitch = 1;
    g.pixels = &index;
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 0, 0), 0x00102030u);
}

// A copy request followed by its expected outcome: copiedW by copiedH pixels starting at (fromX,
// fromY) in the source land at (toX, toY).
struct BltCase {
    const char* name;
    int srcX, srcY, w, h, destX, destY;
    int copiedW, copiedH, fromX, fromY, toX, toY;  // copiedW 0: nothing copied
};

TEST(GraphImageBlt, ClipsAgainstBothImages) {
    // The source is 5x4 and the destination 4x4. In the first case, source x -3 drops three of six
    // columns and moves the target to x 3, where only one column still fits.
    BltCase cases[] = {
        {"negative source x", -3, 0, 6, 2, 0, 0, 1, 2, 0, 0, 3, 0},
        {"negative destination", 1, 1, 4, 4, -2, -1, 2, 2, 3, 2, 0, 0},
        {"past both: destination first", 2, 0, 10, 1, 1, 0, 3, 1, 2, 0, 1, 0},
        {"clipped to nothing", 0, 0, 3, 3, 5, 0, 0, 0, 0, 0, 0, 0},
        {"zero height", 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"width that wraps an int", 0, 0, INT_MAX, 1, 1, 0, 3, 1, 0, 0, 1, 0},
        {"source start far before", INT_MIN, 0, INT_MAX, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"destination start far before", 0, 0, INT_MAX, 2, INT_MIN, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const BltCase& c : cases) {
        GraphImage src, dst;
        CreateGraphImageXRGB8(5, 4, &src);  // pixel value = x + 16 y
        // Green holds the row and blue the column, so every source pixel differs and a copy that
        // is off by one is noticed.
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 5; x++) SetGraphImagePixel(&src, x, y, 0, y, x, 0);
        CreateGraphImageXRGB8(4, 4, &dst);
        // Source pixels have red 0, so this fill can't be mistaken for a copied pixel.
        FillGraphImageColor(&dst, 9, 9, 9, 0);
        // A copy clipped to nothing still counts as success.
        EXPECT_EQ(BltGraphImage(c.srcX, c.srcY, c.w, c.h, c.destX, c.destY, &src, &dst), 0) << c.name;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                // With copiedW 0 no pixel is inside, so the whole destination must keep its fill.
                bool inside = x >= c.toX && x < c.toX + c.copiedW && y >= c.toY && y < c.toY + c.copiedH;
                uint32_t expected =
                    inside ? Pixel32(src, c.fromX + x - c.toX, c.fromY + y - c.toY) : 0xFF090909u;
                EXPECT_EQ(Pixel32(dst, x, y), expected) << c.name << " at " << x << "," << y;
            }
        FreeGraphImage(&src);
        FreeGraphImage(&dst);
    }
}

TEST(GraphImageMirror, SwapsOuterPixelsInPlace) {
    GraphImage g;
    CreateGraphImageRGB24(3, 2, &g);
    // Reds 1, 2, 3 must become 3, 2, 1. The odd width leaves the middle pixel in place, and using
    // row 1 brings the padded pitch into play.
    for (int x = 0; x < 3; x++) SetGraphImagePixel(&g, x, 1, x + 1, 0, 0, 0);
    EXPECT_EQ(MirrorGraphImage(&g), 0);
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 0, 1), 0x00030000u);
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 1, 1), 0x00020000u);
    EXPECT_EQ(GetGraphImagePixelARGB(&g, 2, 1), 0x00010000u);
    FreeGraphImage(&g);
    GraphImage empty{};
    EXPECT_EQ(MirrorGraphImage(&empty), -1);
}

// ---------------------------------------------------------------- loader dispatch

// Each test loader accepts a stream whose first byte is its tag, and checks it was given the
// stream at its start.
int g_calls = 0;
// Each tag makes a separate function with its own address, so the table sees distinct loaders.
template <char Tag>
int TagLoader(StreamData* s, GraphImage* image) {
    g_calls++;
    // Fails if the dispatcher did not rewind after an earlier loader had read its byte.
    if (s->ops.tell(s->user) != 0) return -1;
    char c = 0;
    s->ops.read(&c, 1, 1, s->user);
    if (c != Tag) return -1;
    // The width records which loader accepted; no pixels are allocated, so there is nothing to
    // release.
    image->width = Tag;
    return 0;
}

int LoadTagged(const std::string& bytes, GraphImage* image) {
    MemStream* m = OpenMemStream_NoLock(bytes.data(), int(bytes.size()));
    StreamData sd = MakeMemStreamData(m);
    int r = LoadGraphImageFromStream(&sd, image);
    CloseMemStream_NoLock(m);
    return r;
}

class LoaderTable : public ::testing::Test {
  protected:
    void TearDown() override {
        for (ImageLoader l : registered) RemoveUserImageLoader(l);
    }
    // Only accepted loaders are recorded, so a refused duplicate is not removed twice in TearDown.
    int Add(ImageLoader l) {
        int r = AddUserImageLoader(l);
        if (r == 0) registered.push_back(l);
        return r;
    }
    std::vector<ImageLoader> registered;
};

TEST_F(LoaderTable, RefusesDuplicatesNullAndAnEleventh) {
    EXPECT_EQ(Add(TagLoader<'a'>), 0);
    EXPECT_EQ(Add(TagLoader<'a'>), -1);
    EXPECT_EQ(AddUserImageLoader(nullptr), -1);
    EXPECT_EQ(RemoveUserImageLoader(nullptr), -1);
    ImageLoader more[] = {TagLoader<'b'>, TagLoader<'c'>, TagLoader<'d'>, TagLoader<'e'>, TagLoader<'f'>,
                          TagLoader<'g'>, TagLoader<'h'>, TagLoader<'i'>, TagLoader<'j'>};
    // Together with 'a' these nine fill the ten slots, so 'k' has no room.
    for (ImageLoader l : more) EXPECT_EQ(Add(l), 0);
    EXPECT_EQ(Add(TagLoader<'k'>), -1);
    EXPECT_EQ(RemoveUserImageLoader(TagLoader<'k'>), -1);
}

TEST_F(LoaderTable, EmptiedSlotIsSkippedAndLaterLoadersStillRun) {
    Add(TagLoader<'a'>);
    Add(TagLoader<'b'>);
    Add(TagLoader<'c'>);
    EXPECT_EQ(RemoveUserImageLoader(TagLoader<'a'>), 0);
    // 'a' was removed directly, so its record goes too; otherwise TearDown would try to remove it
    // again.
    registered.erase(registered.begin());
    g_calls = 0;
    GraphImage g{};
    EXPECT_EQ(LoadTagged("c-data", &g), 0);
    EXPECT_EQ(g.width, 'c');
    EXPECT_EQ(g_calls, 2);  // b, then c, each from the start
    // The slot freed first is filled first.
    Add(TagLoader<'d'>);
    g_calls = 0;
    EXPECT_EQ(LoadTagged("d", &g), 0);
    // 'd' took the slot 'a' left and runs first. Placed after 'b' and 'c', it would have made the
    // count 3.
    EXPECT_EQ(g_calls, 1);
}

TEST_F(LoaderTable, NothingAcceptsGivesMinusOne) {
    Add(TagLoader<'a'>);
    GraphImage g{};
    EXPECT_EQ(LoadTagged("zzzz", &g), -1);
}

}  // namespace
