// Graphs made from a program's raw rows at any pitch, from bitmap data and memory pictures in
// divided sets, a picture drawn on the back buffer, the records of live graphs, and empty graphs
// fitted to a picture.
#include <gtest/gtest.h>

#include "graphics/graph_test_fixture.h"

namespace graph_test {

// Top-down B, G, R rows of the pattern (or of the alpha pattern as grey) at a pitch.
Bytes Rgb24Rows(int w, int h, int pitch, bool alpha) {
    Bytes rows(size_t(pitch) * size_t(h), 0xEE);  // the padding holds junk
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = Pattern(x, y);
            if (alpha) c.r = c.g = c.b = AlphaPattern(x, y);
            uint8_t* p = &rows[size_t(y) * size_t(pitch) + size_t(x) * 3];
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        }
    return rows;
}

TEST_F(GraphTest, RawRowsAtAnyPitchBecomeGraphsRefillsAndPieces) {
    // Width 6: 18 bytes a row, 20 aligned. Pitch 0 means packed rows (re-laid), 20 is used as
    // given, 24 is padded and re-laid.
    struct Case {
        int pitch;
        int rowPitch;
        bool alpha;
    };
    const Case cases[] = {{0, 18, false}, {20, 20, false}, {24, 24, false}, {0, 18, true}, {24, 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " alpha " << c.alpha);
        Bytes rows = Rgb24Rows(6, 4, c.rowPitch, false);
        Bytes alphaRows = Rgb24Rows(6, 4, c.rowPitch, true);
        const void* alpha = c.alpha ? alphaRows.data() : nullptr;
        int g = CreateGraphFromRgb24(6, 4, c.pitch, rows.data(), alpha, -1);
        ASSERT_GT(g, 0);
        EXPECT_EQ(Mismatches(g, 0, 0, false, 0, c.alpha), 0);

        ASSERT_EQ(FillGraphWithColor(g, 0, 0, 0, 0), 0);
        EXPECT_EQ(ReloadGraphFromRgb24(6, 4, c.pitch, rows.data(), g, alpha), 0);
        EXPECT_EQ(Mismatches(g, 0, 0, false, 0, c.alpha), 0);

        int pieces[2];
        ASSERT_EQ(CreateDivGraphFromRgb24(6, 4, c.pitch, rows.data(), 2, 2, 1, 3, 4, pieces, alpha), 0);
        EXPECT_EQ(Mismatches(pieces[0], 0, 0, false, 0, c.alpha), 0);
        EXPECT_EQ(Mismatches(pieces[1], 3, 0, false, 0, c.alpha), 0);
        for (int h : {g, pieces[0], pieces[1]}) DeleteGraphHandle(h, 0);
    }
    int count = GetGraphCount();
    Bytes rows = Rgb24Rows(6, 4, 20, false);
    int small = CreateEmptyGraph(3, 3, 1);
    EXPECT_EQ(CreateGraphFromRgb24(6, 4, 17, rows.data(), nullptr, -1), -1);  // rows overlap
    EXPECT_EQ(CreateGraphFromRgb24(6, 4, 0, nullptr, nullptr, -1), -1);
    EXPECT_EQ(CreateGraphFromRgb24(0, 4, 0, rows.data(), nullptr, -1), -1);
    EXPECT_EQ(CreateGraphFromRgb24(6, 4, 20, rows.data(), nullptr, small), -1);  // another size
    EXPECT_EQ(GetGraphCount(), count + 1);
}

TEST_F(GraphTest, DividedSetsFromBitmapDataAndMemoryPicturesAreMadeAndRefilledInColumnOrder) {
    // A 3 x 2 grid of 8 x 8 pieces; the refills start from a plain set of the same layout.
    Bytes file = PatternBmp(24, 16);
    Bytes plain = Bmp24(24, 16, [](int, int) { return Rgba{9, 9, 9, 255}; });
    const uint8_t* info = file.data() + 14;
    const uint8_t* bits = file.data() + 54;
    auto plainSet = [&](int* handles, int mirror) {
        return CreateDividedGraphsFromBitmapData(plain.data() + 14, plain.data() + 54, 6, 3, 2, 8, 8, handles,
                                                 1, mirror, nullptr, nullptr);
    };
    struct Case {
        const char* name;
        int mirror;
        int (*fill)(const Bytes& file, int* handles, int mirror);
    };
    const Case cases[] = {
        {"made from bitmap data", 0, nullptr},
        {"made from bitmap data", 1, nullptr},
        {"refilled from bitmap data", 0,
         [](const Bytes& f, int* h, int m) {
             return ReloadDividedGraphsFromBitmapData(f.data() + 14, f.data() + 54, 6, 3, 2, 8, 8, h, 0, m,
                                                      nullptr, nullptr);
         }},
        {"refilled from bitmap data", 1,
         [](const Bytes& f, int* h, int m) {
             return ReloadDividedGraphsFromBitmapData(f.data() + 14, f.data() + 54, 6, 3, 2, 8, 8, h, 0, m,
                                                      nullptr, nullptr);
         }},
        {"refilled from a memory picture", 0,
         [](const Bytes& f, int* h, int m) {
             return ReloadDividedGraphsFromMemoryFile(f.data(), int(f.size()), 6, 3, 2, 8, 8, h, 0, m,
                                                      nullptr, 0);
         }},
        {"refilled from a memory picture", 1,
         [](const Bytes& f, int* h, int m) {
             return ReloadDividedGraphsFromMemoryFile(f.data(), int(f.size()), 6, 3, 2, 8, 8, h, 0, m,
                                                      nullptr, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " mirror " << c.mirror);
        int pieces[6];
        if (c.fill) {
            ASSERT_EQ(plainSet(pieces, c.mirror), 0);
            ASSERT_EQ(c.fill(file, pieces, c.mirror), 0);
        } else {
            ASSERT_EQ(CreateDividedGraphsFromBitmapData(info, bits, 6, 3, 2, 8, 8, pieces, 1, c.mirror,
                                                        nullptr, nullptr),
                      0);
        }
        // Mirrored, the columns keep the picture's order and each piece is mirrored.
        for (int i = 0; i < 6; ++i) {
            int x = c.mirror ? 24 - 8 - (i % 3) * 8 : (i % 3) * 8;
            EXPECT_EQ(Mismatches(pieces[i], x, (i / 3) * 8, c.mirror == 1, 24), 0) << i;
        }
        for (int h : pieces) DeleteGraphHandle(h, 0);
    }
    // The caller's bits are left as they were.
    EXPECT_EQ(Bytes(file.begin(), file.end()), PatternBmp(24, 16));

    int pieces[6];
    ASSERT_EQ(plainSet(pieces, 0), 0);
    Bytes junk(100, 7);
    EXPECT_EQ(ReloadDividedGraphsFromMemoryFile(junk.data(), int(junk.size()), 6, 3, 2, 8, 8, pieces, 0, 0,
                                                nullptr, 0),
              -1);
    Bytes small = PatternBmp(16, 16);  // narrower than three columns
    EXPECT_EQ(ReloadDividedGraphsFromMemoryFile(small.data(), int(small.size()), 6, 3, 2, 8, 8, pieces, 0, 0,
                                                nullptr, 0),
              -1);
    EXPECT_EQ(ReloadDividedGraphsFromBitmapData(nullptr, bits, 6, 3, 2, 8, 8, pieces, 0, 0, nullptr, nullptr),
              -1);
    int count = GetGraphCount();
    int none[8];
    EXPECT_EQ(CreateDividedGraphsFromBitmapData(info, bits, 8, 4, 2, 8, 8, none, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(GetGraphCount(), count);
}

TEST_F(GraphTest, APictureDrawnOnTheBackBufferLandsAtItsPlaceAndClipsAtTheEdge) {
    GraphImage image{};
    Bytes file = PatternBmp(10, 6);
    ASSERT_EQ(LoadGraphImageFromMem(file.data(), int(file.size()), &image, 0), 0);
    MutableDrawSettings().drawTarget = -2;
    // Inside, and hanging over the right and bottom edges of the 800 x 600 screen.
    const int places[][2] = {{30, 40}, {795, 597}};
    for (const auto& at : places) EXPECT_EQ(DrawGraphImage(at[0], at[1], &image), 0);
    std::vector<Rgba> screen = ReadGraph(-2);
    EXPECT_EQ(screen.size(), size_t(800 * 600));
    screen.resize(800 * 600);
    for (const auto& at : places) {
        int wrong = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                if (at[0] + x >= 800 || at[1] + y >= 600) continue;
                wrong += !(screen[size_t(at[1] + y) * 800 + size_t(at[0] + x)] == Pattern(x, y));
            }
        EXPECT_EQ(wrong, 0) << at[0];
    }
    EXPECT_EQ(DrawGraphImage(0, 0, nullptr), -1);
    // On any other target the picture passes through a graph that does not outlive the call.
    int count = GetGraphCount();
    MutableDrawSettings().drawTarget = -4;
    EXPECT_EQ(DrawGraphImage(0, 0, &image), 0);
    EXPECT_EQ(GetGraphCount(), count);
    FreeGraphImage(&image);
}

TEST_F(GraphTest, RecordsAnswerForLiveGraphsAndNewGraphsTakeTheScreensFormat) {
    int g = CreateEmptyGraph(4, 4, 1);
    GraphRecord* record = GetGraphRecord(g);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetGraphRecordHandle(record), g);
    EXPECT_EQ(GetGraphRecordHandle(nullptr), -1);
    for (int bad : {-2, 0, g + 0x10000, g & 0xFFFF}) EXPECT_EQ(GetGraphRecord(bad), nullptr) << bad;
    DeleteGraphHandle(g, 0);
    EXPECT_EQ(GetGraphRecord(g), nullptr);

    ColorFormat format{};
    const uint8_t options[8] = {1, 1, 0, 0, 0, 32, 0, 0};
    ASSERT_EQ(GetCreateGraphColorFormat(&format, options), 0);
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* screen = nullptr;
    ASSERT_EQ(LockGraphPixels(-2, &pitch, &pixels, &screen), 0);
    UnlockGraphPixels(-2);
    EXPECT_EQ(format.bitDepth, screen->bitDepth);
    EXPECT_EQ(format.redMask, screen->redMask);
    EXPECT_EQ(format.greenMask, screen->greenMask);
    EXPECT_EQ(format.blueMask, screen->blueMask);
    EXPECT_EQ(GetCreateGraphColorFormat(nullptr, options), -1);
}

// A program that fills its own graphs: an empty graph of the picture's size, and the source
// file it records (a null name records none).
TEST_F(GraphTest, AnEmptyGraphFitsAPictureAndKeepsTheFileNameItIsGiven) {
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageXRGB8(13, 7, &image), 0);
    const int g = CreateGraphForGraphImage(&image, nullptr, 0);
    FreeGraphImage(&image);
    ASSERT_GE(g, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphWidthHeight(g, &w, &h), 0);
    EXPECT_EQ(w, 13);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(SetGraphFileName(g, "pics\\car.bmp"), 0);
    EXPECT_NE(std::string(GetGraphRecord_NoLock(g)->fileName).find("car.bmp"), std::string::npos);
    EXPECT_EQ(SetGraphFileName(g, nullptr), 0);
    EXPECT_STREQ(GetGraphRecord_NoLock(g)->fileName, "");
    EXPECT_EQ(SetGraphFileName(-5, "x.bmp"), -1);
}

}  // namespace graph_test
