// Rectangles filled with a tiled graph on every road, over a table of tile sizes, angles, scales
// and offsets: the rectangle is covered, with no hole where turned tiles meet and nothing drawn
// outside it; and under a program's draw area the tiles stay inside both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw_test_fixture.h"

namespace tiled_fill_roads_test {
namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;
constexpr double kPi = 3.141592653589793;

struct Box {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Pixels of the wanted box that are not the tile's colour, and pixels outside it that are not
// the background.
struct Count {
    int holes = 0, strays = 0;
};

class TiledFillRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        SetWindowBackgroundColor(0, 0, 0);
    }
    // A solid tile of (200, 120, 40).
    static int Tile(int w, int h) {
        return lifetest::GraphFromPixels(w, h, false, [](int, int) { return 0xC87828u; });
    }
    // The back buffer against the box.
    static Count HoldAgainst(const Box& box) {
        const std::vector<drawtest::Argb> pixels = drawtest::ReadArgb(-2, kW, kH);
        Count n;
        if (pixels.empty()) return n;
        const int tolerance = GetParam().bits == 16 ? 10 : 3;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const drawtest::Argb& p = pixels[size_t(y) * kW + size_t(x)];
                const bool tile = std::abs(p.r - 200) <= tolerance && std::abs(p.g - 120) <= tolerance &&
                                  std::abs(p.b - 40) <= tolerance;
                if (box.Holds(x, y))
                    n.holes += !tile;
                else
                    n.strays += p.r + p.g + p.b > 3 * tolerance;
            }
        return n;
    }
};

TEST_P(TiledFillRoadsTest, TurnedAndScaledTilesCoverTheRectangle) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{2, 2}, {5, 5}, {32, 32}, {24, 40}, {45, 19}, {128, 128}};
    const double angles[] = {0.0, 0.4, kPi / 2, kPi, 2.2, -0.7, 3 * kPi / 2 + 0.1};
    const double scales[] = {0.5, 0.8, 1.0, 1.3};
    const Box box{40, 30, 280, 200};
    std::vector<std::string> wrong;
    int fills = 0;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const Size s = sizes[i];
        const int tile = Tile(s.w, s.h);
        ASSERT_GT(tile, 0);
        for (size_t j = 0; j < std::size(angles); ++j) {
            // A sample of the scales and offsets, each met with every size and angle in turn; the
            // smallest tiles are not shrunk below a pixel and a half.
            const double scale = s.w < 4 ? 1.0 + 0.3 * double(j % 2) : scales[(i + j) % std::size(scales)];
            const int offsets[3][2] = {{0, 0}, {s.w - 1, s.h / 2}, {-3, 7}};
            const int* offset = offsets[(i * 7 + j) % 3];
            ASSERT_EQ(ClearDrawTargetImage(), 0);
            const int result = FillRectWithTiledGraph(box.left, box.top, box.right, box.bottom, offset[0],
                                                      offset[1], scale, angles[j], tile, 0);
            const Count n = HoldAgainst(box);
            ++fills;
            if (result == 0 && n.holes == 0 && n.strays == 0) continue;
            wrong.push_back(std::to_string(s.w) + " x " + std::to_string(s.h) + " at angle " +
                            std::to_string(angles[j]) + ", scale " + std::to_string(scale) + ", offset (" +
                            std::to_string(offset[0]) + ", " + std::to_string(offset[1]) + "): answer " +
                            std::to_string(result) + ", " + std::to_string(n.holes) + " holes, " +
                            std::to_string(n.strays) + " strays");
        }
        ASSERT_EQ(DeleteGraphHandle(tile, 0), 0);
    }
    std::string list;
    for (const std::string& line : wrong) list += "\n  " + line;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << fills << " fills wrong:" << list;
}

TEST_P(TiledFillRoadsTest, TilesStayInsideTheProgramsDrawArea) {
    const int tile = Tile(16, 16);
    ASSERT_GT(tile, 0);
    for (double angle : {0.0, 0.4, kPi}) {
        SCOPED_TRACE("at angle " + std::to_string(angle));
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ASSERT_EQ(ClearDrawTargetImage(), 0);
        ASSERT_EQ(SetDrawClipRect(60, 50, 250, 180), 0);
        ASSERT_EQ(FillRectWithTiledGraph(100, 120, 300, 220, 0, 0, 1.0, angle, tile, 0), 0);
        // The program's area is its own again.
        Rect area{};
        ASSERT_EQ(GetDrawClipRect(&area), 0);
        EXPECT_EQ(area.left, 60);
        EXPECT_EQ(area.top, 50);
        EXPECT_EQ(area.right, 250);
        EXPECT_EQ(area.bottom, 180);
        const Count n = HoldAgainst(Box{100, 120, 250, 180});
        EXPECT_EQ(n.holes, 0);
        EXPECT_EQ(n.strays, 0);
        // A rectangle wholly outside the area draws nothing.
        ASSERT_EQ(FillRectWithTiledGraph(10, 190, 300, 230, 0, 0, 1.0, angle, tile, 0), 0);
        EXPECT_EQ(HoldAgainst(Box{100, 120, 250, 180}).strays, 0);
    }
    ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
}

// A tile whose every texel names itself: the column's low five bits in red, the row's in blue,
// their sixth bits in green, so that 16 bits keep them all.
uint32_t TexelName(int x, int y) {
    return uint32_t((x & 31) << 3 | 4) << 16 | uint32_t((x >> 5 & 1) << 7 | (y >> 5 & 1) << 6 | 8) << 8 |
           uint32_t((y & 31) << 3 | 4);
}
struct Texel {
    int x, y;
    bool operator==(const Texel& o) const { return x == o.x && y == o.y; }
};
Texel NamedTexel(const drawtest::Argb& p) {
    return Texel{(p.r >> 3) | (p.g >> 7 & 1) << 5, (p.b >> 3) | (p.g >> 6 & 1) << 5};
}

// Along a line of pixels each texel comes in a run of `scale` pixels (the line's first and last
// run may be cut by the rectangle), the next run one texel on in the tile, modulo its size, by
// (du, dv). Answers the runs that break that.
int BrokenRuns(const std::vector<Texel>& line, int size, int scale, int du, int dv) {
    int broken = 0;
    size_t start = 0;
    for (size_t i = 1; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == line[start]) continue;
        const bool inner = start > 0 && i < line.size();
        if (inner && int(i - start) != scale) ++broken;
        if (i < line.size()) {
            const Texel a = line[start], b = line[i];
            if (b.x != (a.x + du + size) % size || b.y != (a.y + dv + size) % size) ++broken;
        }
        start = i;
    }
    return broken;
}

// A fill of the table below: a tile size, a scale and an angle.
struct TexelFill {
    int size, scale;
    double angle;
};
std::vector<TexelFill> TexelFills() {
    std::vector<TexelFill> fills;
    for (int size : {3, 8, 16, 32, 64})
        for (int scale : {1, 2})
            for (double angle : {0.0, kPi / 2, kPi, -kPi / 2, 2.2}) fills.push_back({size, scale, angle});
    return fills;
}
constexpr Box kTexelBox{5, 4, 111, 83};

// The texels shown over the box by each fill of the table on the road running, tiles of each size
// named texel by texel.
std::vector<std::vector<Texel>> TexelsOfEachFill() {
    std::vector<std::vector<Texel>> shown;
    int tile = -1, tileSize = 0;
    for (const TexelFill& f : TexelFills()) {
        if (f.size != tileSize) {
            if (tile > 0) {
                EXPECT_EQ(DeleteGraphHandle(tile, 0), 0);
            }
            tile = lifetest::GraphFromPixels(f.size, f.size, false, TexelName);
            tileSize = f.size;
        }
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(FillRectWithTiledGraph(kTexelBox.left, kTexelBox.top, kTexelBox.right, kTexelBox.bottom,
                                         f.size / 3, -(f.size / 4), double(f.scale), f.angle, tile, 0),
                  0);
        const std::vector<drawtest::Argb> pixels = drawtest::ReadArgb(-2, kTexelBox.right, kTexelBox.bottom);
        std::vector<Texel> texels;
        for (int y = kTexelBox.top; y < kTexelBox.bottom && !pixels.empty(); ++y)
            for (int x = kTexelBox.left; x < kTexelBox.right; ++x)
                texels.push_back(NamedTexel(pixels[size_t(y) * kTexelBox.right + size_t(x)]));
        shown.push_back(std::move(texels));
    }
    if (tile > 0) {
        EXPECT_EQ(DeleteGraphHandle(tile, 0), 0);
    }
    return shown;
}

// Each texel of a tile shows in order: upright, once a tile at scale 1 and in runs of two pixels
// at scale 2, the rectangle's centre pixel showing the tile's centre texel moved on by the offset;
// and at every scale and angle each pixel shows the texel that software rendering shows there.
TEST_P(TiledFillRoadsTest, EachTexelOfATileShowsOnceInOrder) {
    // Software rendering at 32 bits draws the reference, in a library of its own started first;
    // neither start waits out the display's settling pause.
    screen::SetModeChangeSleepForTests([](int) {});
    DrawFrontTest::TearDown();
    DrawFrontTest::SetUp();
    StartOnRoad(kW, kH, 32, true, false);
    const std::vector<std::vector<Texel>> reference = TexelsOfEachFill();
    DrawFrontTest::TearDown();
    DrawFrontTest::SetUp();
    StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
    SetWindowBackgroundColor(0, 0, 0);
    const std::vector<std::vector<Texel>> shown = TexelsOfEachFill();
    screen::SetModeChangeSleepForTests(nullptr);
    ASSERT_EQ(shown.size(), reference.size());

    const int w = kTexelBox.right - kTexelBox.left, h = kTexelBox.bottom - kTexelBox.top;
    const int cx = w / 2, cy = h / 2;
    const std::vector<TexelFill> fills = TexelFills();
    std::vector<std::string> wrong;
    for (size_t k = 0; k < fills.size(); ++k) {
        const TexelFill& f = fills[k];
        const std::vector<Texel>& texels = shown[k];
        ASSERT_EQ(texels.size(), size_t(w) * size_t(h));
        int broken = 0, apart = 0;
        bool placed = true;
        if (f.angle == 0.0) {
            std::vector<Texel> line;
            for (int y = 0; y < h; ++y) {
                line.assign(texels.begin() + ptrdiff_t(y) * w, texels.begin() + ptrdiff_t(y + 1) * w);
                broken += BrokenRuns(line, f.size, f.scale, 1, 0);
            }
            for (int x = 0; x < w; ++x) {
                line.clear();
                for (int y = 0; y < h; ++y) line.push_back(texels[size_t(y) * w + size_t(x)]);
                broken += BrokenRuns(line, f.size, f.scale, 0, 1);
            }
            const Texel wanted{(f.size / 2 + f.size / 3) % f.size,
                               ((f.size / 2 - f.size / 4) % f.size + f.size) % f.size};
            placed = texels[size_t(cy) * w + size_t(cx)] == wanted;
        }
        for (size_t i = 0; i < texels.size(); ++i) apart += !(texels[i] == reference[k][i]);
        if (broken == 0 && placed && apart == 0) continue;
        wrong.push_back(std::to_string(f.size) + " x " + std::to_string(f.size) + " at scale " +
                        std::to_string(f.scale) + ", angle " + std::to_string(f.angle) + ": " +
                        std::to_string(broken) + " runs broken, " + (placed ? "" : "centre misplaced, ") +
                        std::to_string(apart) + " pixels apart from software rendering");
    }
    std::string list;
    for (const std::string& line : wrong) list += "\n  " + line;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << fills.size() << " fills wrong:" << list;
}

// Tiles through a blend graph with a hard edge: every tile is drawn where the edge lets its texels
// through, the blend graph read at the texel the tile shows. Each texel of the tile and of the
// blend graph its own, so that a tile laid on other pixels, or a blend graph read at another
// texel, shows; every road against software rendering at the same depth. A graph on the four
// corners of a parallelogram, which is what a turned tile is, alike.
enum class BlendedForm { kTiled, kCorners, kCornersFloat };
struct BlendedFill {
    int w, h;
    double scale, angle;
    BlendedForm form = BlendedForm::kTiled;
};
std::vector<std::vector<drawtest::Argb>> BlendedFills(const std::vector<BlendedFill>& fills) {
    // Neighbouring texels far apart in every channel.
    auto texel = [](int x, int y) {
        return (uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u) * 0xC2B2AE3Du >> 8 | 0x202020u;
    };
    SetCreateBlendGraphFlag(1);
    // Levels well away from the border's own: the 2D roads weigh that one level apart.
    const int blend = lifetest::GraphFromPixels(
        64, 64, false, [](int x, int y) { return ((x * 3 + y * 5) % 7 < 3 ? 0xE0u : 0x20u) * 0x010101u; });
    SetCreateBlendGraphFlag(0);
    std::vector<std::vector<drawtest::Argb>> shown;
    for (const BlendedFill& f : fills) {
        const int tile = lifetest::GraphFromPixels(f.w, f.h, false, texel);
        EXPECT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        EXPECT_EQ(ClearDrawTargetImage(), 0);
        EXPECT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(60, 60, 60)), 0);
        EXPECT_EQ(SelectBlendGraph(blend, 128, 0), 0);
        if (f.form == BlendedForm::kTiled) {
            EXPECT_EQ(FillRectWithTiledGraph(kTexelBox.left, kTexelBox.top, kTexelBox.right, kTexelBox.bottom,
                                             3, -2, f.scale, f.angle, tile, 1),
                      0);
        } else if (f.form == BlendedForm::kCorners) {
            EXPECT_EQ(DrawGraphFourCorners(20, 10, 60, 25, 45, 65, 5, 50, tile, 1), 0);
        } else {
            EXPECT_EQ(
                DrawGraphFourCornersFloat(70.6f, 8.2f, 95.9f, 30.7f, 80.3f, 70.1f, 55.5f, 47.8f, tile, 1), 0);
        }
        EXPECT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        shown.push_back(drawtest::ReadArgb(-2, kTexelBox.right, kTexelBox.bottom));
        EXPECT_EQ(DeleteGraphHandle(tile, 0), 0);
    }
    EXPECT_EQ(DeleteGraphHandle(blend, 0), 0);
    return shown;
}

TEST_P(TiledFillRoadsTest, TilesAndParallelogramsThroughABlendGraphShowTheTexelsSoftwareRenderingShows) {
    std::vector<BlendedFill> fills;
    for (double angle : {0.0, 0.4, -0.848, kPi / 2, 2.2})
        for (double scale : {1.0, 1.364, 2.0}) fills.push_back({16, 16, scale, angle});
    fills.push_back({24, 40, 1.0, -0.848});
    fills.push_back({45, 19, 2.0, 0.4});
    fills.push_back({16, 16, 0, 0, BlendedForm::kCorners});
    fills.push_back({24, 40, 0, 0, BlendedForm::kCornersFloat});
    screen::SetModeChangeSleepForTests([](int) {});
    DrawFrontTest::TearDown();
    DrawFrontTest::SetUp();
    StartOnRoad(kW, kH, GetParam().bits, true, false);
    const std::vector<std::vector<drawtest::Argb>> reference = BlendedFills(fills);
    DrawFrontTest::TearDown();
    DrawFrontTest::SetUp();
    StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
    const std::vector<std::vector<drawtest::Argb>> shown = BlendedFills(fills);
    screen::SetModeChangeSleepForTests(nullptr);
    ASSERT_EQ(shown.size(), reference.size());
    // A level each way for the weights' rounding. At 16 bits the 2D roads narrow the texel to its
    // fields first and a weight just below the whole takes each a step down, where the device
    // weighs the whole texel and narrows the result: up to two fields' steps apart. Neighbouring
    // texels lie much further apart.
    const int tolerance = GetParam().bits == 16 ? 16 : 2;
    std::vector<std::string> wrong;
    for (size_t k = 0; k < fills.size(); ++k) {
        ASSERT_EQ(shown[k].size(), reference[k].size());
        int apart = 0;
        for (size_t i = 0; i < shown[k].size(); ++i) {
            const drawtest::Argb &a = shown[k][i], &b = reference[k][i];
            apart += std::abs(a.r - b.r) > tolerance || std::abs(a.g - b.g) > tolerance ||
                     std::abs(a.b - b.b) > tolerance;
        }
        if (apart == 0) continue;
        const BlendedFill& f = fills[k];
        const std::string form = f.form == BlendedForm::kTiled ? "tiled at scale " + std::to_string(f.scale) +
                                                                     ", angle " + std::to_string(f.angle)
                                 : f.form == BlendedForm::kCorners ? "on four corners"
                                                                   : "on four float corners";
        wrong.push_back(std::to_string(f.w) + " x " + std::to_string(f.h) + " " + form + ": " +
                        std::to_string(apart) + " pixels apart from software rendering");
    }
    std::string list;
    for (const std::string& line : wrong) list += "\n  " + line;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << fills.size() << " fills wrong:" << list;
}

INSTANTIATE_TEST_SUITE_P(Roads, TiledFillRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace
}  // namespace tiled_fill_roads_test
