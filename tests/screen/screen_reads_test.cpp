// Reads of the draw target: pixel values on back, front and graph targets, grabs into graphs
// for every pairing of surface and memory image, and BMP files read back here byte by byte
// (32- and 16-bit screens, clipped rectangles, odd widths, replaced files, unwritable places).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "screen/screen_reads.h"
#include "softrender/soft_test_support.h"
#include "watchdog.h"

namespace screen_reads_test {

namespace {

// The colour depends on both coordinates, so a shifted or flipped copy shows up as wrong values.
// Example: (5, 6) gives 0x050A0F + 0x121E2A = 0x172839. The mask drops the overflow of large
// coordinates and keeps the value comparable with a 24-bit read.
uint32_t Pattern(int x, int y) {
    return uint32_t(x * 0x010203 + y * 0x030507) & 0xFFFFFF;
}

class ScreenReadTest : public softtest::StartedScreenTest {
  protected:
    // Every pixel of a 32-bit target set from Pattern (or a given colour).
    static void Paint(int target, uint32_t (*pixel)(int, int)) {
        EnterLibraryLock();
        int pitch = 0, w = 0, h = 0;
        void* pixels = nullptr;
        const ColorFormat* format = nullptr;
        GetGraphWidthHeight_NoLock(target, &w, &h);
        ASSERT_EQ(LockGraphPixels_NoLock(target, &pitch, &pixels, &format), 0);
        ASSERT_EQ(format->bitDepth, 32);
        // The pitch counts bytes and may exceed the visible row, so rows are stepped by pitch / 4
        // pixels and not by w. The depth check above must come first, because the cast to uint32_t
        // holds only for 32-bit pixels.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] = pixel(x, y);
        UnlockGraphPixels_NoLock(target);
        LeaveLibraryLock();
    }
    static uint32_t PixelOf(int target, int x, int y) {
        EnterLibraryLock();
        int pitch = 0;
        void* pixels = nullptr;
        // Stays in place when the lock fails. Its top byte is set, so it can never equal a real
        // result, which is masked to 24 bits.
        uint32_t v = 0xDEADBEEF;
        if (LockGraphPixels_NoLock(target, &pitch, &pixels, nullptr) == 0) {
            v = static_cast<uint32_t*>(pixels)[y * (pitch / 4) + x] & 0xFFFFFF;
            UnlockGraphPixels_NoLock(target);
        }
        LeaveLibraryLock();
        return v;
    }
    static void UseTarget(int target) { ASSERT_EQ(SetDrawTarget(target), 0); }
    // The kind of graph is chosen by a library-wide flag read at creation, so the flag is set just
    // before and put back to 0 afterwards; otherwise later graphs would be made as memory images
    // too. The handle is returned unchecked, and callers test it themselves.
    static int MakeGraph(int w, int h, bool memoryImage) {
        EnterLibraryLock();
        SetCreateSoftImageGraphFlag_NoLock(memoryImage ? 1 : 0);
        LeaveLibraryLock();
        const int graph = softtest::MakeGraphFrom(w, h, false, [](int, int) { return 0u; });
        EnterLibraryLock();
        SetCreateSoftImageGraphFlag_NoLock(0);
        LeaveLibraryLock();
        return graph;
    }
};

class ScreenReadRenderingTest : public ScreenReadTest, public ::testing::WithParamInterface<bool> {
  protected:
    // Naming LibraryLifeTest here bypasses a SetUp of the class in between, so that the library is
    // started by Start with this run's parameter: true for the run named Software, false for
    // Surfaces.
    void SetUp() override {
        LibraryLifeTest::SetUp();
        Start(GetParam());
    }
};

TEST_P(ScreenReadRenderingTest, PixelReadsGiveTheDrawnPixelsOfEachTarget) {
    const int graph = MakeGraph(40, 30, false);
    ASSERT_GE(graph, 0);
    for (int target : {-2, -4, graph}) {
        SCOPED_TRACE(target);
        UseTarget(target);
        Paint(target, Pattern);
        EXPECT_EQ(GetScreenPixel(5, 6) & 0xFFFFFF, int(Pattern(5, 6)));
        EXPECT_EQ(GetScreenPixel(0, 0) & 0xFFFFFF, 0);
        // The last pixel of the 40 by 30 graph, which also lies inside both screen buffers, so the
        // same coordinates serve all three targets.
        EXPECT_EQ(GetScreenPixel(39, 29) & 0xFFFFFF, int(Pattern(39, 29)));
        // Compared without the mask: -1 cut to 24 bits would look like a white pixel.
        EXPECT_EQ(GetScreenPixel(-1, 0), -1);
        EXPECT_EQ(GetScreenPixel(0, -1), -1);
    }
    UseTarget(graph);
    // Column 40 and row 30 are the first ones past the graph, as column 320 is for the back buffer
    // below.
    EXPECT_EQ(GetScreenPixel(40, 0), -1);
    EXPECT_EQ(GetScreenPixel(0, 30), -1);
    UseTarget(-2);
    EXPECT_EQ(GetScreenPixel(320, 0), -1);
    // While a screen is held locked, reads give 0.
    EnterLibraryLock();
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr), 0);
    // Locking the pixels need not set screenLocked in both renderings, so the check runs only
    // where it does. The _NoLock read is used because this thread already holds the library lock.
    if (GetDrawSettings().screenLocked) {
        EXPECT_EQ(screen::GetScreenPixel_NoLock(5, 6), 0);
    }
    UnlockGraphPixels_NoLock(-2);
    LeaveLibraryLock();
}

TEST_P(ScreenReadRenderingTest, GrabsCopyTheRectangleIntoGraphsOfEveryKind) {
    struct Case {
        const char* name;
        bool targetIsGraph, targetInMemory, bodyInMemory;
    };
    const Case cases[] = {{"BackIntoSurface", false, false, false},
                          {"BackIntoMemoryImage", false, false, true},
                          {"SurfaceGraphIntoMemoryImage", true, false, true},
                          {"MemoryGraphIntoSurface", true, true, false},
                          {"MemoryGraphIntoMemoryImage", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int target = -2;
        if (c.targetIsGraph) target = MakeGraph(64, 48, c.targetInMemory);
        ASSERT_GE(target, -2);
        UseTarget(target);
        Paint(target, Pattern);
        const int graph = MakeGraph(8, 4, c.bodyInMemory);
        ASSERT_GE(graph, 0);
        // Right and bottom are exclusive: 18 - 10 by 24 - 20 is exactly the 8 by 4 graph. Graph
        // pixel (7, 3) therefore comes from (17, 23) of the target.
        ASSERT_EQ(GrabScreenRectToGraph(10, 20, 18, 24, graph, 0), 0);
        EXPECT_EQ(PixelOf(graph, 0, 0), Pattern(10, 20));
        EXPECT_EQ(PixelOf(graph, 7, 3), Pattern(17, 23));
        EXPECT_EQ(PixelOf(graph, 3, 1), Pattern(13, 21));
        // Rectangles not exactly the graph's size, or outside the target, are refused.
        EXPECT_EQ(GrabScreenRectToGraph(10, 20, 19, 24, graph, 0), -1);
        // This rectangle is 8 by 4 as required, so only its left edge at -1 can cause the refusal.
        EXPECT_EQ(GrabScreenRectToGraph(-1, 20, 7, 24, graph, 0), -1);
        // Again 8 by 4, reaching to (68, 50): past a 64 by 48 graph but well within the 320 by 240
        // back buffer, hence the two expected results.
        EXPECT_EQ(GrabScreenRectToGraph(60, 46, 68, 50, graph, 0), c.targetIsGraph ? -1 : 0);
        EXPECT_EQ(GrabScreenRectToGraph(10, 20, 18, 24, 0x7777, 0), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Rendering, ScreenReadRenderingTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Software" : "Surfaces");
                         });

// ---------------------------------------------------------------- BMP files

struct Bmp {
    std::vector<uint8_t> bytes;
    // Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
    // matters. The casts come before the shifts to keep a high byte out of an int's sign bit.
    // Bounds are not checked: at + 3 must lie within the file.
    uint32_t u32(size_t at) const {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
    int width() const { return int(u32(18)); }
    int height() const { return int(u32(22)); }
    int bits() const { return bytes[28] | bytes[29] << 8; }
    // Blue, green, red of the pixel (x, y), rows counted from the top.
    uint32_t rgb(int x, int y) const {
        // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and become 12, while 320
        // pixels take 960 and stay so.
        const int row = (width() * 3 + 3) & ~3;
        // The file stores the bottom row first. In a 3 by 5 image the top row, y = 0, is stored
        // row 4 and starts at 54 + 4 * 12 = 102.
        const size_t at = u32(10) + size_t(height() - 1 - y) * size_t(row) + size_t(x) * 3;
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16;
    }
};

// A file that cannot be opened gives an empty Bmp, so a size check has to precede reads of its
// fields. Binary mode keeps line-end bytes from being translated.
Bmp ReadBmp(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return Bmp{std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
}

TEST_P(ScreenReadRenderingTest, BmpFilesHoldTheDrawnPixels) {
    UseTarget(-2);
    Paint(-2, Pattern);
    // A file of the name already there is replaced.
    {
        std::ofstream old("shot.bmp", std::ios::binary);
        // Longer than the 230454 bytes of the new file, so a save that overwrote without
        // truncating would fail the size check. The enclosing block closes the stream before the
        // save.
        old << std::string(500000, 'x');
    }
    ASSERT_EQ(SaveScreenRectAsBmpFile(0, 0, 641, 481, "shot.bmp"), 0);  // clipped to the draw area
    Bmp whole = ReadBmp("shot.bmp");
    ASSERT_EQ(whole.bytes.size(), 54u + 320u * 3 * 240);
    EXPECT_EQ(whole.bytes[0], 'B');
    EXPECT_EQ(whole.bytes[1], 'M');
    EXPECT_EQ(whole.u32(2), whole.bytes.size());
    EXPECT_EQ(whole.u32(10), 54u);
    EXPECT_EQ(whole.u32(14), 40u);
    EXPECT_EQ(whole.width(), 320);
    EXPECT_EQ(whole.height(), 240);
    EXPECT_EQ(whole.bits(), 24);
    EXPECT_EQ(whole.rgb(0, 0), Pattern(0, 0));
    EXPECT_EQ(whole.rgb(319, 0), Pattern(319, 0));
    // A pixel of the bottom row: together with the two from the top row it catches an image stored
    // upside down.
    EXPECT_EQ(whole.rgb(17, 239), Pattern(17, 239));

    // Three pixels wide: rows of 9 bytes and 3 of padding.
    ASSERT_EQ(SaveScreenRectAsBmpFile(5, 7, 8, 12, "odd.bmp"), 0);
    Bmp odd = ReadBmp("odd.bmp");
    ASSERT_EQ(odd.bytes.size(), 54u + 12u * 5);
    EXPECT_EQ(odd.width(), 3);
    EXPECT_EQ(odd.height(), 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 3; x++) EXPECT_EQ(odd.rgb(x, y), Pattern(5 + x, 7 + y)) << x << "," << y;
    // Byte 63 follows the 9 colour bytes of the first stored row.
    EXPECT_EQ(odd.bytes[54 + 9], 0);  // padding

    EXPECT_EQ(SaveScreenRectAsBmpFile(10, 10, 10, 20, "empty.bmp"), -1);
    // Nothing is left of this rectangle after clipping to 320 by 240, so it is refused like the
    // empty one.
    EXPECT_EQ(SaveScreenRectAsBmpFile(400, 300, 500, 400, "outside.bmp"), -1);
    EXPECT_EQ(SaveScreenRectAsBmpFile(0, 0, 4, 4, "no_such_directory/shot.bmp"), -1);
    EXPECT_EQ(SaveScreenRectAsBmpFile(0, 0, 4, 4, nullptr), -1);
}

// A name no file system takes (a path past the system's limit, or one part of it past the
// name limit) is refused at once with a line in the log, and leaves nothing on disk; a part at
// the limit is a name like any other.
TEST_P(ScreenReadRenderingTest, BmpFileNamesNoFileSystemTakesAreRefusedAtOnce) {
    UseTarget(-2);
    Paint(-2, Pattern);
    const std::string longest(255, 'n'), tooLong(256, 'n');
    // The entry with a backslash puts the overlong part behind a short one, so the limit must be
    // applied to each part. A plain failure to open would also give -1; the log line is what tells
    // a refusal for length apart.
    struct Case {
        std::string name;
        int result;
    } cases[] = {
        {std::string(1 << 20, 'a'), -1},
        {std::string(4096, 'b'), -1},
        {tooLong, -1},
        {"sub\\" + tooLong, -1},
        {longest, 0},
    };
    const auto refusals = [] {
        const std::vector<lifetest::LogLine> log = lifetest::ReadLog();
        int n = 0;
        // FindLine gives the index of the next match at or after the start, or a negative value;
        // the increment steps past the match so that it is not counted twice.
        for (int at = 0; (at = lifetest::FindLine(log, "ＢＭＰセーブ用ファイルの名前が長すぎます", at)) >= 0;
             ++at)
            ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        // The log keeps earlier refusals, so each case looks at the difference only.
        const int before = refusals();
        const qvtest::Stopwatch watch;
        EXPECT_EQ(SaveScreenRectAsBmpFile(0, 0, 64, 64, c.name.c_str()), c.result);
        EXPECT_LT(watch.Ms(), 1000u);
        EXPECT_EQ(refusals() - before, c.result == -1 ? 1 : 0);
    }
    EXPECT_EQ(ReadBmp(longest.c_str()).width(), 64);
    std::remove(longest.c_str());
}

class BmpSixteenBitTest : public ScreenReadTest {};

TEST_F(BmpSixteenBitTest, SixteenBitPixelsAreExpandedByTheirFields) {
    screen::ResetScreenState();
    UseWindowedMode();
    ASSERT_EQ(ChangeScreenMode(320, 240, 16, 60), 0);
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    // Mode and software rendering are chosen before start-up; this confirms that the back image
    // really has 2-byte 565 pixels before the test writes them raw.
    ASSERT_EQ(screen::Screen().backImg.pixelType, kMemImg565);
    UseTarget(-2);
    MEMIMG& back = screen::Screen().backImg;
    // One full field each: 5 bits of red, 6 of green, 5 of blue.
    const uint16_t values[3] = {0xF800, 0x07E0, 0x001F};
    for (int x = 0; x < 3; x++) std::memcpy(back.pixels + x * 2, &values[x], 2);
    ASSERT_EQ(SaveScreenRectAsBmpFile(0, 0, 3, 1, "sixteen.bmp"), 0);
    Bmp bmp = ReadBmp("sixteen.bmp");
    ASSERT_EQ(bmp.bytes.size(), 54u + 12u);
    // Fields are shifted up without filling the low bits: 31 << 3 is 248 and 63 << 2 is 252, so
    // full intensity does not become 255.
    EXPECT_EQ(bmp.rgb(0, 0), 248u << 16);  // red 248, green 0, blue 0
    EXPECT_EQ(bmp.rgb(1, 0), 252u << 8);
    EXPECT_EQ(bmp.rgb(2, 0), 248u);
    // The pixel read returns the raw 565 value; only the file holds expanded colours.
    EXPECT_EQ(GetScreenPixel(0, 0), 0xF800);
}

}  // namespace

namespace {

class BmpPaletteTest : public ScreenReadTest {};

TEST_F(BmpPaletteTest, PaletteScreensSaveIndicesWithThePalette) {
    screen::ResetScreenState();
    // Full screen is needed, since a window takes the desktop's depth and not the 8 bits asked
    // for.
    Settings().windowed = 0;
    ASSERT_EQ(ChangeScreenMode(320, 240, 8, 60), 0);
    if (InitializeLibrary() != 0 || screen::Screen().bits != 8) GTEST_SKIP() << "no palette display here";
    ASSERT_EQ(SetPaletteEntry(7, 10, 20, 30), 0);
    ApplyPalette();
    ASSERT_EQ(SetDrawTarget(-2), 0);
    EnterLibraryLock();
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraphPixels_NoLock(-2, &pitch, &pixels, nullptr), 0);
    // One byte per pixel here, so this sets pixel (1, 0) to index 7.
    static_cast<uint8_t*>(pixels)[1] = 7;
    UnlockGraphPixels_NoLock(-2);
    LeaveLibraryLock();
    ASSERT_EQ(SaveScreenRectAsBmpFile(0, 0, 5, 2, "indices.bmp"), 0);
    Bmp bmp = ReadBmp("indices.bmp");
    // Headers, 256 palette entries of 4 bytes, then two rows of 5 indices padded to 8 bytes: 1094
    // in all. Pixel data thus starts at 54 + 1024 = 1078.
    ASSERT_EQ(bmp.bytes.size(), 54u + 1024u + 8u * 2);
    EXPECT_EQ(bmp.bits(), 8);
    EXPECT_EQ(bmp.u32(10), 1078u);
    // Entry 7 lies at 54 + 28 = 82. Red 10, green 20 and blue 30 read back as 0x0A141E, the blue
    // byte being first.
    EXPECT_EQ(bmp.u32(54 + 7 * 4), 30u | 20u << 8 | 10u << 16);  // blue, green, red, 0
    EXPECT_EQ(bmp.bytes[1078 + 8 + 1], 7);                       // the top row is stored last
    EXPECT_EQ(GetScreenPixel(1, 0), 0);                          // an index names no colour
}

}  // namespace

}  // namespace screen_reads_test
