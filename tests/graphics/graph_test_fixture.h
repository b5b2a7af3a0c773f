// What the graph suites share: the pictures their files hold, written as BMP files, a graph's
// pixels read back and compared with them, and the engine started windowed at 800x600x32.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/qva_test_fixtures.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "image/convert_blt.h"
#include "image/dib_convert.h"
#include "library_life_test_support.h"
#include "platform/display/display.h"
#include "screen/screen.h"

namespace graph_test {

namespace fs = std::filesystem;
namespace dd = plat::dd;
using Bytes = std::vector<uint8_t>;

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// The picture every file holds: distinct colours in every pixel.
inline Rgba Pattern(int x, int y) {
    return Rgba{(x * 7 + 3) & 0xFF, (y * 11 + 5) & 0xFF, (x * 3 + y * 5) & 0xFF, 255};
}
// The alpha companion: grey levels.
inline int AlphaPattern(int x, int y) {
    return (x * 13 + y * 29 + 1) & 0xFF;
}

inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A bottom-up 24-bit BMP of a colour function.
template <class Colour>
Bytes Bmp24(int w, int h, Colour colour) {
    size_t row = size_t((w * 3 + 3) / 4 * 4);
    Bytes b(54 + row * size_t(h));
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = colour(x, y);
            uint8_t* p = &b[54 + row * size_t(h - 1 - y) + size_t(x) * 3];
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
        }
    return b;
}
inline Bytes PatternBmp(int w, int h) {
    return Bmp24(w, h, Pattern);
}
inline Bytes AlphaBmp(int w, int h) {
    return Bmp24(w, h, [](int x, int y) {
        int a = AlphaPattern(x, y);
        return Rgba{a, a, a, 255};
    });
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
    qvatest::WriteBytes(path, bytes);
}

// Every pixel of a graph, read back through the graph lock.
inline std::vector<Rgba> ReadGraph(int graph) {
    int w = 0, h = 0, pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* format = nullptr;
    std::vector<Rgba> out;
    if (GetGraphWidthHeight(graph, &w, &h) != 0 || LockGraphPixels(graph, &pitch, &pixels, &format) != 0)
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = LoadPixelBytes(static_cast<uint8_t*>(pixels) + y * pitch + x * format->bytesPerPixel,
                                        format->bytesPerPixel);
            Rgba c{};
            SplitColorValue(format, v, &c.r, &c.g, &c.b, &c.a);
            if (format->alphaWidth == 0) c.a = 255;
            out.push_back(c);
        }
    UnlockGraphPixels(graph);
    return out;
}

// The number of pixels of a graph that differ from the picture's region at (ox, oy), mirrored
// within the picture of width pw when asked; alpha from the companion when withAlpha.
inline int Mismatches(int graph, int ox, int oy, bool mirrored = false, int pw = 0, bool withAlpha = false) {
    int w = 0, h = 0;
    GetGraphWidthHeight(graph, &w, &h);
    std::vector<Rgba> px = ReadGraph(graph);
    if (px.size() != size_t(w) * size_t(h) || px.empty()) return -1;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sx = mirrored ? pw - 1 - (ox + x) : ox + x, sy = oy + y;
            Rgba want = Pattern(sx, sy);
            if (withAlpha) want.a = AlphaPattern(sx, sy);
            wrong += !(px[size_t(y) * size_t(w) + size_t(x)] == want);
        }
    return wrong;
}

inline ImageBody* BodyOf(int graph) {
    GraphRecord* g = GetGraphRecord_NoLock(graph);
    Surface2DRecord* t = g && g->tileCount ? GetSurface2DRecord(g->tiles[0]) : nullptr;
    return t ? GetImageBodyRecord(t->body) : nullptr;
}

class GraphTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
        UseSurfaceRoad();  // graphs of 2D surface pieces
        ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
        ASSERT_EQ(InitializeLibrary(), 0);
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        EXPECT_EQ(dd::LiveSurfaceCount(), 0);
        screen::ResetScreenState();
    }
};

}  // namespace graph_test
