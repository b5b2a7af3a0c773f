// Wrapped text and boxes whose width reaches far beyond the draw area, on every road a
// program's drawing can take (software rendering and surfaces at 16 and 32 bits, the 3D
// device): each call returns at once and shows what its lines show, as the same lines drawn
// one by one with the plain string and box entries, down, up and on one row, with and without
// blending; corners and pitches at the ends of the int range draw only what lies in the area.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "draw/draw_test_fixture.h"
#include "long_text.h"
#include "test_support.h"
#include "watchdog.h"

namespace long_wrapping_roads_test {

namespace {

constexpr int kW = 320, kH = 240;
constexpr int64_t kCallLimitUs = 1000000;
using qvtest::kSentence;
using qvtest::LongText;
using qvtest::Sentences;
// A narrow area, 100 pixels wide, so that text wraps onto many lines.
constexpr Rect kArea{40, 10, 140, 200};
constexpr int kAreaWidth = kArea.right - kArea.left;

using drawtest::Road;

class LongWrappingRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    }
    // The whole target cleared, then the narrow area and a blend mode chosen.
    static void Clear(int mode = 0, int param = 255) {
        ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(20, 40, 60)), 0);
        ASSERT_EQ(SetDrawClipRect(kArea.left, kArea.top, kArea.right, kArea.bottom), 0);
        ASSERT_EQ(SetBlendModeAndParam(mode, param), 0);
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    // The picture a drawing leaves, from a cleared target in the blend mode.
    template <class Draw>
    static std::vector<uint32_t> Picture(int mode, int param, Draw draw) {
        Clear(mode, param);
        draw();
        return Screen();
    }
    template <class Call>
    static int Timed(Call call) {
        const qvtest::Stopwatch watch;
        const int result = call();
        EXPECT_LT(watch.Micros(), int64_t(kCallLimitUs));
        return result;
    }
    static int Font() { return QueryDefaultFontHandle(); }
};

int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// The wrapping as steps of plain draws, for something w wide drawn from (x, y) inside the area:
// the first line, then each following one a pitch lower, starting the width already shown
// left of the area's edge, until all of it has shown.
template <class DrawAt>
void WrapByHand(int x, int y, int64_t w, int pitch, DrawAt drawAt) {
    drawAt(x, y);
    for (int64_t shown = kArea.right - x; shown < w; shown += kAreaWidth) {
        y += pitch;
        drawAt(int(kArea.left - shown), y);
    }
}

}  // namespace

TEST_P(LongWrappingRoadsTest, WrappedTextLinesAreThePlainStringsOfEachLine) {
    const uint32_t white = MakeScreenColorValue(255, 255, 255);
    const std::string text = Sentences(3);
    const int w = GetStringWidthWithFont(text.c_str(), -1, Font(), 0);
    for (int pitch : {19, -19}) {
        SCOPED_TRACE(pitch);
        const int y = pitch > 0 ? 20 : 180;
        const auto wrapped =
            Picture(0, 255, [&] { EXPECT_EQ(DrawWrappedText(60, y, pitch, text.c_str(), white, 0, -1), 0); });
        const auto byHand = Picture(0, 255, [&] {
            WrapByHand(60, y, w, pitch, [&](int lx, int ly) {
                DrawStringWithFontHandle(lx, ly, text.c_str(), white, Font(), 0, 0);
            });
        });
        EXPECT_EQ(Differing(wrapped, byHand), 0);
    }
}

TEST_P(LongWrappingRoadsTest, AMegabyteOfWrappedTextShowsTheLinesOfItsFirstPartAtOnce) {
    const uint32_t colour = MakeScreenColorValue(250, 220, 90);
    // More lines than the area holds.
    const std::string first = Sentences(6);
    const struct { int mode, param; } blends[] = {{0, 255}, {1, 128}};
    for (const auto& blend : blends)
        for (int pitch : {19, -19}) {
            SCOPED_TRACE("pitch " + std::to_string(pitch) + ", blend mode " + std::to_string(blend.mode));
            const int y = pitch > 0 ? 20 : 180;
            const auto shortText = Picture(blend.mode, blend.param, [&] {
                EXPECT_EQ(DrawWrappedText(60, y, pitch, first.c_str(), colour, 0, -1), 0);
            });
            const auto longText = Picture(blend.mode, blend.param, [&] {
                EXPECT_EQ(
                    Timed([&] { return DrawWrappedText(60, y, pitch, LongText().c_str(), colour, 0, -1); }),
                    0);
            });
            EXPECT_EQ(Differing(longText, shortText), 0);
        }
    // Every line on one row, and lines a pixel apart: still at once.
    for (int pitch : {0, 1, -1}) {
        SCOPED_TRACE(pitch);
        Clear();
        EXPECT_EQ(Timed([&] { return DrawWrappedText(60, 100, pitch, LongText().c_str(), colour, 0, -1); }),
                  0);
    }
}

TEST_P(LongWrappingRoadsTest, AWrappedBoxOfAnyWidthShowsWhatItsLinesShow) {
    const uint32_t colour = MakeScreenColorValue(200, 90, 250);
    constexpr int kWide = 1 << 28;
    const int firstShown = kArea.right - 60;
    // The same lines, as many as can show and more: the same last line (on one row it shows)
    // after 300 lines that span the area, which under any blend mode show as 2^28 / 100 do.
    const int64_t drawnByHand = firstShown + 300 * kAreaWidth + (kWide - 60 - firstShown) % kAreaWidth;
    const struct { int mode, param; } blends[] = {{0, 255}, {1, 60}, {2, 20}};
    for (const auto& blend : blends)
        for (int pitch : {0, 19, -16})
            for (int fill : {1, 0}) {
                SCOPED_TRACE("pitch " + std::to_string(pitch) + ", fill " + std::to_string(fill) +
                             ", blend mode " + std::to_string(blend.mode));
                const int y = pitch < 0 ? 170 : 30;
                const auto wide = Picture(blend.mode, blend.param, [&] {
                    EXPECT_EQ(Timed([&] { return DrawWrappedBox(60, y, kWide, y + 6, pitch, colour, fill); }),
                              0);
                });
                // Wrapped boxes take the 2D routines, the 3D device's too.
                const auto byHand = Picture(blend.mode, blend.param, [&] {
                    SetUseTextureGraphs(0);
                    WrapByHand(60, y, drawnByHand, pitch, [&](int lx, int ly) {
                        DrawColorBox(lx, ly, int(lx + drawnByHand), ly + 6, colour, fill);
                    });
                    SetUseTextureGraphs(1);
                });
                EXPECT_EQ(Differing(wide, byHand), 0);
            }
}

TEST_P(LongWrappingRoadsTest, CornersAndPitchesAtTheEndsOfTheIntRangeDrawOnlyWhatLiesInTheArea) {
    const uint32_t colour = MakeScreenColorValue(90, 250, 140);
    const struct {
        int x1, y1, x2, y2, pitch, fill;
        Rect shows;  // drawn as one plain box
    } cases[] = {
        // From the area's left edge to past its right: the next line is a whole int range away.
        {INT_MIN, 30, 100, 40, INT_MIN, 1, {kArea.left, 30, kArea.right, 40}},
        {INT_MIN, 30, INT_MAX, 40, INT_MAX, 1, {kArea.left, 30, kArea.right, 40}},
        // Rows from one end of the range to the other: every line covers the area.
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, 1, kArea},
        {0, INT_MIN, INT_MAX, INT_MAX, 1, 1, kArea},
        // Only the first line's left and top edges lie inside.
        {INT_MIN,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         INT_MIN,
         0,
         {kArea.left, kArea.top, kArea.right + 1, kArea.bottom + 1}},
        // Starting far beyond the right edge, it moves down past the area.
        {INT_MAX, 30, INT_MAX, 40, 19, 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x1) + ", " + std::to_string(c.y1) + ", " + std::to_string(c.x2) + ", " +
                     std::to_string(c.y2) + " pitch " + std::to_string(c.pitch) + " fill " +
                     std::to_string(c.fill));
        const auto drawn = Picture(0, 255, [&] {
            EXPECT_EQ(Timed([&] { return DrawWrappedBox(c.x1, c.y1, c.x2, c.y2, c.pitch, colour, c.fill); }),
                      0);
        });
        const auto expected = Picture(0, 255, [&] {
            if (c.shows.right > c.shows.left)
                DrawColorBox(c.shows.left, c.shows.top, c.shows.right, c.shows.bottom, colour, c.fill);
        });
        EXPECT_EQ(Differing(drawn, expected), 0);
    }
    // Text from the far ends too.
    for (int pitch : {INT_MIN, INT_MAX, 0})
        EXPECT_EQ(Timed([&] {
                      return DrawWrappedText(INT_MIN, INT_MAX, pitch, LongText().c_str(), colour, 0, -1);
                  }),
                  0);
}

INSTANTIATE_TEST_SUITE_P(Roads, LongWrappingRoadsTest, drawtest::EveryRoadAndDevice(), drawtest::RoadName);

}  // namespace long_wrapping_roads_test
