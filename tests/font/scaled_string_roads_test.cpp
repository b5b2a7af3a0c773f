// A scaled string stands at one place on every road: the rows its ink covers (body and edge) and
// the string's first and last ink columns are the ones software rendering covers, and each run of
// inked columns starts and ends within a pixel of software rendering's (the device stretches each
// glyph on its own, the 2D roads the whole string, so a glyph's inner texels may part by one), at
// scales below, at and above 1, uneven ones among them, with and without an edge. On the device
// its glyphs once stood a pixel up and to the left of where the 2D roads put them, and further
// along the string.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"
#include "screen/screen.h"

namespace scaled_string_roads_test {

namespace {

using drawtest::Road;
using drawtest::RoadName;

constexpr int kW = 320, kH = 240;
constexpr int kReadW = 300, kReadH = 72;
constexpr char kText[] = "QvLib gy 0123";

struct Scale {
    double x, y;
};
constexpr Scale kScales[] = {{0.9, 1.0}, {1.3, 1.7}, {2.1, 1.0}, {1.0, 2.5}, {1.7, 0.5}};

// Which columns and which rows of the read area hold ink: '#' for ink, '.' for none.
struct Ink {
    std::string columns, rows;
};

// Each string of the table on the road running: white, with a blue edge where the font has one.
std::vector<Ink> InkOfEachString() {
    std::vector<Ink> inks;
    for (int type : {0, 1}) {
        const int font = CreateFontToHandle(nullptr, 14, -1, type, -1, 2, 0, -1, -1);
        EXPECT_NE(font, -1);
        for (const Scale& s : kScales) {
            EXPECT_EQ(ClearDrawTargetImage(), 0);
            EXPECT_EQ(
                DrawScaledStringWithFontHandle(7, 9, s.x, s.y, kText, MakeScreenColorValue(255, 255, 255),
                                               font, MakeScreenColorValue(0, 0, 255), 0),
                0);
            const std::vector<drawtest::Argb> pixels = drawtest::ReadArgb(-2, kReadW, kReadH);
            Ink ink{std::string(kReadW, '.'), std::string(kReadH, '.')};
            for (int y = 0; y < kReadH && !pixels.empty(); ++y)
                for (int x = 0; x < kReadW; ++x) {
                    const drawtest::Argb& p = pixels[size_t(y) * kReadW + size_t(x)];
                    if (p.r + p.g + p.b == 0) continue;
                    ink.columns[size_t(x)] = '#';
                    ink.rows[size_t(y)] = '#';
                }
            inks.push_back(ink);
        }
        EXPECT_EQ(DeleteFontHandle(font), 0);
    }
    return inks;
}

// Where each run of ink starts and ends along a line of '#' and '.'.
std::vector<int> RunEdges(const std::string& line) {
    std::vector<int> edges;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] != (i ? line[i - 1] : '.')) edges.push_back(int(i));
    if (!line.empty() && line.back() == '#') edges.push_back(int(line.size()));
    return edges;
}

class ScaledStringRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {};

TEST_P(ScaledStringRoadsTest, AScaledStringStandsWhereSoftwareRenderingPutsIt) {
    // Software rendering at 32 bits draws the reference, in a library of its own started first;
    // neither start waits out the display's settling pause.
    screen::SetModeChangeSleepForTests([](int) {});
    StartOnRoad(kW, kH, 32, true, false);
    SetWindowBackgroundColor(0, 0, 0);
    const std::vector<Ink> reference = InkOfEachString();
    DrawFrontTest::TearDown();
    DrawFrontTest::SetUp();
    StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
    SetWindowBackgroundColor(0, 0, 0);
    const std::vector<Ink> shown = InkOfEachString();
    screen::SetModeChangeSleepForTests(nullptr);
    ASSERT_EQ(shown.size(), reference.size());
    for (size_t k = 0; k < shown.size(); ++k) {
        const Scale& s = kScales[k % std::size(kScales)];
        SCOPED_TRACE("font type " + std::to_string(k / std::size(kScales)) + ", scale " +
                     std::to_string(s.x) + " x " + std::to_string(s.y));
        EXPECT_EQ(shown[k].rows, reference[k].rows);
        const std::vector<int> got = RunEdges(shown[k].columns), want = RunEdges(reference[k].columns);
        ASSERT_EQ(got.size(), want.size()) << shown[k].columns << "\n" << reference[k].columns;
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), want.front());
        EXPECT_EQ(got.back(), want.back());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_LE(std::abs(got[i] - want[i]), 1) << "edge " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, ScaledStringRoadsTest, drawtest::EveryRoadAndDevice(), RoadName);

}  // namespace

}  // namespace scaled_string_roads_test
