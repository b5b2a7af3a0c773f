// Key colours, palette pictures and bitmap transfers as a program meets them: pictures made into
// graphs, drawn with and without transparency (whole, and cut at the target's edge), keys changed
// afterwards, pictures on an 8-bit display, DIB sections transferred into graphs and sets of
// graphs, flood fills and the Z-only box; each read back from the target it was drawn on, on
// every road (software rendering at 16 and 32 bits, the display surfaces; windowed and full
// screen).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library_life_test_support.h"
#include "screen/screen.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Colours every road shows exactly (R5G6B5 keeps them).
constexpr Rgb kBackground{8, 16, 24};
constexpr Rgb kKey{248, 0, 248};
constexpr Rgb kRed{200, 100, 48};
constexpr Rgb kGreen{40, 220, 88};
constexpr Rgb kBlue{16, 32, 200};

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A bottom-up BMP file: 24 bits from colours, or 8 bits from indices with a 256-entry palette.
Bytes BmpHeader(int w, int h, int bits, size_t paletteBytes, size_t row) {
    Bytes b(54 + paletteBytes + row * size_t(h));
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, uint32_t(54 + paletteBytes));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, uint32_t(bits));
    return b;
}
Bytes Bmp24(int w, int h, const std::vector<Rgb>& pixels) {
    const size_t row = size_t((w * 3 + 3) / 4 * 4);
    Bytes b = BmpHeader(w, h, 24, 0, row);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = pixels[size_t(y * w + x)];
            uint8_t* p = &b[54 + row * size_t(h - 1 - y) + size_t(x) * 3];
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        }
    return b;
}
Bytes Bmp8(int w, int h, const std::vector<Rgb>& palette, const std::vector<int>& indices) {
    const size_t row = size_t((w + 3) / 4 * 4);
    Bytes b = BmpHeader(w, h, 8, 1024, row);
    Put32(b, 46, 256);
    for (size_t i = 0; i < palette.size(); ++i) {
        b[54 + i * 4] = uint8_t(palette[i].b);
        b[54 + i * 4 + 1] = uint8_t(palette[i].g);
        b[54 + i * 4 + 2] = uint8_t(palette[i].r);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b[54 + 1024 + row * size_t(h - 1 - y) + size_t(x)] = uint8_t(indices[size_t(y * w + x)]);
    return b;
}

int GraphFromBytes(const Bytes& file) {
    return CreateGraphFromMemoryFile(file.data(), int(file.size()), nullptr, 0, 1, 0);
}

// A w x h block of a target (screen id or graph) as colours.
std::vector<Rgb> Read(int target, int x, int y, int w, int h) {
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    std::vector<Rgb> out;
    if (LockGraphPixels(target, &pitch, &pixels, &format) != 0 || !format) return out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            uint32_t v = 0;
            std::memcpy(
                &v,
                static_cast<uint8_t*>(pixels) + ptrdiff_t(y + j) * pitch + (x + i) * format->bytesPerPixel,
                format->bytesPerPixel);
            Rgb c{};
            SplitColorValue(format, v, &c.r, &c.g, &c.b, nullptr);
            // The channel's own bits only, so colours of R5G6B5 targets compare as given.
            auto keep = [](int v8, int width) { return width >= 8 ? v8 : v8 & (0xFF << (8 - width) & 0xFF); };
            out.push_back(Rgb{keep(c.r, format->redWidth), keep(c.g, format->greenWidth),
                              keep(c.b, format->blueWidth)});
        }
    UnlockGraphPixels(target);
    return out;
}

void Fill(int x1, int y1, int x2, int y2, Rgb c) {
    ASSERT_EQ(DrawFilledColorBox(x1, y1, x2, y2, MakeScreenColorValue(c.r, c.g, c.b)), 0);
}

struct Road {
    const char* name;
    int software;
    int bits;
    int windowed;
    int softImageGraphs;  // surfaces: graphs keep their pixels in memory images
};
std::ostream& operator<<(std::ostream& os, const Road& r) {
    return os << r.name;
}

const Road kRoads[] = {
    {"software32", 1, 32, 1, 0}, {"software16", 1, 16, 1, 0},      {"software32full", 1, 32, 0, 0},
    {"surface32", 0, 32, 1, 0},  {"surface32images", 0, 32, 1, 1}, {"surface32full", 0, 32, 0, 0},
};

class GraphKeysTest : public lifetest::LibraryLifeTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        const Road& road = GetParam();
        ASSERT_EQ(ChangeWindowMode(road.windowed), 0);
        ASSERT_EQ(ChangeScreenMode(320, 240, road.bits, 60), 0);
        if (road.software)
            SetSoftwareRenderFlag(1);
        else
            UseSurfaceRoad();
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        SetCreateSoftImageGraphFlag(road.softImageGraphs);
        SetNewGraphColorDepth(road.bits);
        SetDefaultTransColor(kKey.r, kKey.g, kKey.b);
        Fill(0, 0, 320, 240, kBackground);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
    // The graph drawn with transparency whole at (20, 20) and cut by the left edge at (-2, 40);
    // each draw's pixels read back (the cut one from its third column on, padded in front).
    std::vector<std::vector<Rgb>> DrawBothWays(int graph, int w, int h) {
        Fill(0, 0, 320, 240, kBackground);
        EXPECT_EQ(DrawGraphAt(20, 20, graph, 1), 0);
        EXPECT_EQ(DrawGraphAt(-2, 40, graph, 1), 0);
        std::vector<Rgb> whole = Read(-2, 20, 20, w, h);
        std::vector<Rgb> cut = Read(-2, 0, 40, w - 2, h);
        std::vector<Rgb> padded;
        for (int y = 0; y < h; ++y) {
            padded.push_back(whole[size_t(y * w)]);
            padded.push_back(whole[size_t(y * w + 1)]);
            for (int x = 0; x < w - 2; ++x) padded.push_back(cut[size_t(y * (w - 2) + x)]);
        }
        return {whole, padded};
    }
};

// Index 1 holds the key colour, index 255 a plain colour; the rest of the palette is unused.
const std::vector<Rgb> kPalette = [] {
    std::vector<Rgb> p(256, Rgb{0, 0, 0});
    p[0] = kBlue, p[1] = kKey, p[2] = kRed, p[255] = kGreen;
    return p;
}();
const std::vector<int> kIndices = {0, 1, 2, 255, 255, 1, 0, 2, 2, 0, 1, 255, 1, 1, 255, 0};

std::vector<Rgb> Expected(const std::vector<Rgb>& palette, const std::vector<int>& indices, Rgb hidden) {
    std::vector<Rgb> out;
    for (int i : indices) out.push_back(palette[size_t(i)] == hidden ? kBackground : palette[size_t(i)]);
    return out;
}

TEST_P(GraphKeysTest, PalettePicturesHideTheKeyIndexOnlyWholeOrCutAndFollowANewKey) {
    const int graph = GraphFromBytes(Bmp8(8, 2, kPalette, kIndices));
    ASSERT_GT(graph, 0);
    for (const auto& drawn : DrawBothWays(graph, 8, 2)) EXPECT_EQ(drawn, Expected(kPalette, kIndices, kKey));
    // Without transparency every index shows, the key's too.
    Fill(0, 0, 320, 240, kBackground);
    ASSERT_EQ(DrawGraphAt(20, 20, graph, 0), 0);
    EXPECT_EQ(Read(-2, 20, 20, 8, 2), Expected(kPalette, kIndices, Rgb{-1, -1, -1}));

    // Another key: the index holding it hides and the old key's index shows.
    ASSERT_EQ(SetGraphTransColor(graph, kRed.r, kRed.g, kRed.b), 0);
    for (const auto& drawn : DrawBothWays(graph, 8, 2)) EXPECT_EQ(drawn, Expected(kPalette, kIndices, kRed));
    // A colour no entry holds hides nothing (index 0 stays visible).
    ASSERT_EQ(SetGraphTransColor(graph, 1, 2, 3), 0);
    for (const auto& drawn : DrawBothWays(graph, 8, 2))
        EXPECT_EQ(drawn, Expected(kPalette, kIndices, Rgb{-1, -1, -1}));
}

TEST_P(GraphKeysTest, ANewKeyHidesItsColourInPicturesOfEveryKind) {
    // A true-colour picture, and a graph derived from it that shares its pixels.
    std::vector<Rgb> pixels;
    for (int i : kIndices) pixels.push_back(kPalette[size_t(i)]);
    const int graph = GraphFromBytes(Bmp24(8, 2, pixels));
    ASSERT_GT(graph, 0);
    const int part = DeriveGraphFromRect(0, 0, 8, 2, graph);
    ASSERT_GT(part, 0);
    for (const auto& drawn : DrawBothWays(graph, 8, 2)) EXPECT_EQ(drawn, Expected(kPalette, kIndices, kKey));
    ASSERT_EQ(SetGraphTransColor(graph, kGreen.r, kGreen.g, kGreen.b), 0);
    for (int g : {graph, part}) {
        SCOPED_TRACE(g == graph ? "graph" : "derived");
        for (const auto& drawn : DrawBothWays(g, 8, 2))
            EXPECT_EQ(drawn, Expected(kPalette, kIndices, kGreen));
    }
    EXPECT_EQ(SetGraphTransColor(-1, 0, 0, 0), -1);

    // An alpha graph filled from a picture without alpha: the transfer clears the key's pixels,
    // and after a new key the next transfer clears that colour's instead.
    SetCreateGraphAlphaFlag(1);
    const int alpha = CreateEmptyGraph(8, 2, 1);
    SetCreateGraphAlphaFlag(0);
    ASSERT_GT(alpha, 0);
    const Bytes file = Bmp24(8, 2, pixels);
    ASSERT_EQ(ReloadGraphFromMemoryFile(file.data(), int(file.size()), alpha, nullptr, 0, 0, 0), 0);
    for (const auto& drawn : DrawBothWays(alpha, 8, 2)) EXPECT_EQ(drawn, Expected(kPalette, kIndices, kKey));
    ASSERT_EQ(SetGraphTransColor(alpha, kBlue.r, kBlue.g, kBlue.b), 0);
    ASSERT_EQ(ReloadGraphFromMemoryFile(file.data(), int(file.size()), alpha, nullptr, 0, 0, 0), 0);
    for (const auto& drawn : DrawBothWays(alpha, 8, 2)) EXPECT_EQ(drawn, Expected(kPalette, kIndices, kBlue));
}

// ---------------------------------------------------------------- bitmaps

TEST_P(GraphKeysTest, DibSectionsFillGraphsAndDividedSetsInColumnOrder) {
    // A 6 x 4 picture of distinct colours, as a 24-bit and as an 8-bit section.
    std::vector<Rgb> palette(256, Rgb{0, 0, 0});
    std::vector<int> indices;
    std::vector<Rgb> colours;
    for (int i = 0; i < 24; ++i) {
        palette[size_t(i)] = Rgb{8 * i, 4 * (63 - 2 * i), 8 * (i % 5)};
        indices.push_back(i);
        colours.push_back(palette[size_t(i)]);
    }
    const Bytes file24 = Bmp24(6, 4, colours), file8 = Bmp8(6, 4, palette, indices);
    ColorFormat rgb24{};
    MakeColorFormatRGB24(&rgb24);
    DibSection* true24 = CreateDIBGraph(nullptr, file24.data(), int(file24.size()), 1, 0, &rgb24);
    DibSection* pal8 = CreateDIBGraph(nullptr, file8.data(), int(file8.size()), 1, 0, nullptr);
    ASSERT_NE(true24, nullptr);
    ASSERT_NE(pal8, nullptr);

    const int graph = CreateEmptyGraph(4, 3, 1);
    ASSERT_GT(graph, 0);
    struct Case {
        const char* name;
        DibSection* bitmap;
        const ColorFormat* format;
    };
    for (const Case& c : {Case{"24", true24, &rgb24}, Case{"24 as its header says", true24, nullptr},
                          Case{"palette picture as its header says", pal8, nullptr}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(FillGraphWithColor(graph, 0, 0, 0, 255), 0);
        ASSERT_EQ(BltBitmapToGraph(c.format, c.bitmap, nullptr, nullptr, 2, 1, graph, 0), 0);
        std::vector<Rgb> want;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) want.push_back(colours[size_t((y + 1) * 6 + x + 2)]);
        EXPECT_EQ(Read(graph, 0, 0, 4, 3), want);
    }
    // A format of another depth than the section's is refused, as are missing sections and graphs.
    ColorFormat pal8Format{};
    MakeColorFormatPal8(&pal8Format);
    EXPECT_EQ(BltBitmapToGraph(&pal8Format, true24, nullptr, nullptr, 0, 0, graph, 0), -1);
    EXPECT_EQ(BltBitmapToGraph(&rgb24, nullptr, nullptr, nullptr, 0, 0, graph, 0), -1);
    EXPECT_EQ(BltBitmapToGraph(&rgb24, true24, nullptr, nullptr, 0, 0, -1, 0), -1);

    // Five 2 x 2 pieces of a 3 x 2 grid, taken left to right, or right to left when mirrored.
    int pieces[5] = {};
    for (int i = 0; i < 5; ++i) pieces[i] = CreateEmptyGraph(2, 2, 1);
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror ? "mirrored" : "plain");
        ASSERT_EQ(BltBitmapToDivGraph(&rgb24, true24, nullptr, nullptr, 5, 3, 2, 2, 2, pieces, mirror), 0);
        for (int i = 0; i < 5; ++i) {
            const int column = mirror ? 2 - i % 3 : i % 3, row = i / 3;
            std::vector<Rgb> want;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x)
                    want.push_back(colours[size_t((row * 2 + y) * 6 + column * 2 + x)]);
            EXPECT_EQ(Read(pieces[i], 0, 0, 2, 2), want) << "piece " << i;
        }
    }
    EXPECT_EQ(BltBitmapToDivGraph(&rgb24, true24, nullptr, nullptr, 0, 3, 2, 2, 2, pieces, 0), -1);
    DeleteDibSection(true24);
    DeleteDibSection(pal8);
}

// ---------------------------------------------------------------- flood fill and the Z-only box

TEST_P(GraphKeysTest, FloodFillsStopAtTheBorderOrTheSeedsColourOnScreensAndGraphs) {
    const uint32_t red = MakeScreenColorValue(kRed.r, kRed.g, kRed.b);
    const uint32_t green = MakeScreenColorValue(kGreen.r, kGreen.g, kGreen.b);
    const int graph = MakeDrawableGraph(40, 30);
    ASSERT_GT(graph, 0);
    for (int target : {-2, graph}) {
        SCOPED_TRACE(target == -2 ? "back buffer" : "graph");
        ASSERT_EQ(SetDrawTarget(target), 0);
        Fill(0, 0, 40, 30, kBackground);
        // A red frame around (10, 10)-(20, 20) with a blue block inside it.
        ASSERT_EQ(DrawColorBoxFrame(10, 10, 20, 20, red), 0);
        Fill(13, 13, 15, 15, kBlue);
        // Up to the border: the blue block is filled too; outside the frame nothing changes.
        ASSERT_EQ(FloodFillScreen(11, 11, green, red), 0);
        std::vector<Rgb> inside = Read(target, 11, 11, 8, 8);
        for (const Rgb& c : inside) EXPECT_EQ(c, kGreen);
        EXPECT_EQ(Read(target, 9, 9, 1, 1)[0], kBackground);
        EXPECT_EQ(Read(target, 10, 15, 1, 1)[0], kRed);

        // The seed's colour only: the background outside the frame, clipped by the draw area.
        ASSERT_EQ(SetDrawClipRect(0, 0, 30, 30), 0);
        ASSERT_EQ(FloodFillScreen(0, 0, MakeScreenColorValue(kBlue.r, kBlue.g, kBlue.b), 0xFFFFFFFFu), 0);
        EXPECT_EQ(Read(target, 0, 0, 1, 1)[0], kBlue);
        EXPECT_EQ(Read(target, 29, 29, 1, 1)[0], kBlue);
        EXPECT_EQ(Read(target, 30, 29, 1, 1)[0], kBackground);
        EXPECT_EQ(Read(target, 15, 15, 1, 1)[0], kGreen);
        // A seed outside the draw area fills nothing.
        ASSERT_EQ(FloodFillScreen(35, 5, red, 0xFFFFFFFFu), 0);
        EXPECT_EQ(Read(target, 35, 5, 1, 1)[0], kBackground);
    }
}

TEST_P(GraphKeysTest, TheZOnlyBoxLeavesColoursAndTheBlendStateAlone) {
    ASSERT_EQ(SetBlendModeAndParam(2, 77), 0);
    for (int fill : {0, 1}) EXPECT_EQ(DrawZBufferBox(10, 10, 30, 30, fill, 1), 0);
    int mode = -1, param = -1;
    ASSERT_EQ(GetBlendModeAndParam(&mode, &param), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(param, 77);
    for (const Rgb& c : Read(-2, 5, 5, 30, 30)) EXPECT_EQ(c, kBackground);
}

INSTANTIATE_TEST_SUITE_P(Roads, GraphKeysTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- 8-bit displays

class PaletteDisplayTest : public lifetest::LibraryLifeTest {
  protected:
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
};

TEST_F(PaletteDisplayTest, PicturesTakeTheNearestPaletteEntries) {
    screen::ResetScreenState();
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(ChangeScreenMode(320, 240, 8, 60), 0);
    int r, g, b;
    if (InitializeLibrary() != 0 || GetPaletteEntry(0, &r, &g, &b) != 0)
        GTEST_SKIP() << "no palette display here";
    std::vector<Rgb> entries(256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(GetPaletteEntry(i, &entries[size_t(i)].r, &entries[size_t(i)].g, &entries[size_t(i)].b), 0);
    auto nearest = [&](Rgb c) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < 256; ++i) {
            const Rgb& e = entries[size_t(i)];
            const int d = (e.r - c.r) * (e.r - c.r) + (e.g - c.g) * (e.g - c.g) + (e.b - c.b) * (e.b - c.b);
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return best;
    };
    // Entries as they are, colours between them, and the corners of the colour cube.
    std::vector<Rgb> colours = {entries[3],       entries[100],     entries[250],       Rgb{255, 0, 0},
                                Rgb{0, 255, 0},   Rgb{0, 0, 255},   Rgb{255, 255, 255}, Rgb{0, 0, 0},
                                Rgb{123, 45, 67}, Rgb{12, 200, 34}, Rgb{99, 99, 100},   Rgb{250, 240, 10}};
    const int graph = GraphFromBytes(Bmp24(4, 3, colours));
    ASSERT_GT(graph, 0);
    int pitch = 0;
    void* pixels = nullptr;
    ASSERT_EQ(LockGraphPixels(graph, &pitch, &pixels, nullptr), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<uint8_t*>(pixels)[(i / 4) * pitch + i % 4], nearest(colours[size_t(i)]))
            << colours[size_t(i)];
    UnlockGraphPixels(graph);
}

}  // namespace
