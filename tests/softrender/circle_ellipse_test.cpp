// Circles and ellipses on memory images: the pinned small shapes, every radius to 50 filled
// with each pixel blended once and covering exactly the outline's columns, the tall ellipses
// reaching past their radius, and clipping against the draw area.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "soft_test_support.h"
#include "softrender/circle_ellipse.h"

namespace {

using softtest::Img;
using softtest::SetState;
using namespace softrender;

constexpr int kSide = 128, kC = 64;

// Draws with add at 255 and colour 1, so each pixel's value counts its writes.
class CircleEllipseTest : public softtest::SoftRenderTest {
  protected:
    Img img{kSide, kSide, kMemImgXrgb};
    void SetUp() override {
        SoftRenderTest::SetUp();
        SetState(2, 255, 0xFFFFFF, Rect{0, 0, kSide, kSide});
    }
    std::map<std::pair<int, int>, uint32_t> Written() const {
        std::map<std::pair<int, int>, uint32_t> out;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
                if (img.at(x, y)) out[{x - kC, y - kC}] = img.at(x, y);
        return out;
    }
    // Per row offset, the leftmost and rightmost column offsets written.
    std::map<int, std::pair<int, int>> RowExtents() const {
        std::map<int, std::pair<int, int>> rows;
        for (const auto& [p, v] : Written()) {
            auto it = rows.find(p.second);
            if (it == rows.end())
                rows[p.second] = {p.first, p.first};
            else
                it->second = {std::min(it->second.first, p.first), std::max(it->second.second, p.first)};
        }
        return rows;
    }
    void ExpectFilledCoversOutline(const std::map<int, std::pair<int, int>>& outline) {
        const auto written = Written();
        const auto rows = RowExtents();
        EXPECT_EQ(rows, outline);
        for (const auto& [row, ext] : rows) {
            for (int x = ext.first; x <= ext.second; x++)
                ASSERT_EQ(written.count({x, row}), 1u) << x << "," << row;
        }
        for (const auto& [p, v] : written)
            ASSERT_EQ(v, 1u) << "blended twice at " << p.first << "," << p.second;
    }
};

using Pixels = std::map<std::pair<int, int>, uint32_t>;

TEST_F(CircleEllipseTest, SmallShapesArePinned) {
    const struct {
        const char* name;
        bool ellipse;
        int rx, ry, fill;  // a circle's radius is rx
        Pixels expected;
    } cases[] = {
        {"filled circle 0", false, 0, 0, 1, {{{0, 0}, 1}}},
        {"outline circle 0", false, 0, 0, 0, {{{0, 0}, 4}}},
        {"filled circle 1",
         false,
         1,
         0,
         1,
         {{{0, 0}, 1}, {{-1, 0}, 1}, {{1, 0}, 1}, {{0, -1}, 1}, {{0, 1}, 1}}},
        {"outline circle 1", false, 1, 0, 0, {{{-1, 0}, 1}, {{1, 0}, 1}, {{0, -1}, 1}, {{0, 1}, 1}}},
        {"filled ellipse 5x1",
         true,
         5,
         1,
         1,
         {{{-5, 0}, 1},
          {{-4, 0}, 1},
          {{-3, 0}, 1},
          {{-2, 0}, 1},
          {{-1, 0}, 1},
          {{0, 0}, 1},
          {{1, 0}, 1},
          {{2, 0}, 1},
          {{3, 0}, 1},
          {{4, 0}, 1},
          {{5, 0}, 1},
          {{0, -1}, 1},
          {{0, 1}, 1}}},
        {"outline ellipse 5x1",
         true,
         5,
         1,
         0,
         {{{-5, 0}, 1},
          {{-4, 0}, 2},
          {{-3, 0}, 2},
          {{-2, 0}, 2},
          {{-1, 0}, 2},
          {{1, 0}, 2},
          {{2, 0}, 2},
          {{3, 0}, 2},
          {{4, 0}, 2},
          {{5, 0}, 1},
          {{0, -1}, 1},
          {{0, 1}, 1}}},
        {"zero radius ellipse", true, 7, 0, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        img.fill(0);
        if (c.ellipse)
            DrawEllipseOnMemImg(&img.m, kC, kC, c.rx, c.ry, 1, c.fill);
        else
            DrawCircleOnMemImg(&img.m, kC, kC, c.rx, 1, c.fill);
        EXPECT_EQ(Written(), c.expected);
    }

    // Radius 6: the filled top and bottom rows span cx - 2 .. cx + 2, as the outline's do.
    img.fill(0);
    DrawCircleOnMemImg(&img.m, kC, kC, 6, 1, 1);
    EXPECT_EQ(RowExtents()[-6], std::make_pair(-2, 2));
    EXPECT_EQ(RowExtents()[6], std::make_pair(-2, 2));
    // Radius 3 meets x = y = 2: those four outline points are blended twice.
    img.fill(0);
    DrawCircleOnMemImg(&img.m, kC, kC, 3, 1, 0);
    const Pixels outline3 = Written();
    for (auto p :
         {std::make_pair(2, 2), std::make_pair(-2, 2), std::make_pair(2, -2), std::make_pair(-2, -2)})
        EXPECT_EQ(outline3.at(p), 2u);
}

TEST_F(CircleEllipseTest, FilledCirclesCoverTheOutlineRowsOnceForEveryRadius) {
    for (int r = 0; r <= 50; r++) {
        SCOPED_TRACE(r);
        img.fill(0);
        DrawCircleOnMemImg(&img.m, kC, kC, r, 1, 0);
        const auto outline = RowExtents();
        EXPECT_EQ(outline.begin()->first, -r);
        EXPECT_EQ(outline.rbegin()->first, r);
        for (const auto& [row, ext] : outline) {
            EXPECT_EQ(ext.first, -ext.second);
            EXPECT_EQ(outline.at(-row), ext);
        }
        img.fill(0);
        DrawCircleOnMemImg(&img.m, kC, kC, r, 1, 1);
        ExpectFilledCoversOutline(outline);
    }
    // A negative radius draws nothing.
    img.fill(0);
    DrawCircleOnMemImg(&img.m, kC, kC, -3, 1, 1);
    DrawCircleOnMemImg(&img.m, kC, kC, -3, 1, 0);
    EXPECT_TRUE(Written().empty());
}

// A circle seen through a small window draws there what the whole circle draws: the walk that
// skips what cannot show skips nothing that does, and always moves on (a filled circle of
// radius 52 centred at (-40, -21) on a 16 x 16 image once looped for ever).
TEST_F(CircleEllipseTest, CirclesThroughASmallWindowDrawWhatTheWholeCircleDrawsThere) {
    constexpr int kWin = 16;
    Img window{kWin, kWin, kMemImgXrgb};
    for (int r : {1, 2, 3, 5, 8, 13, 21, 34, 52, 63}) {
        for (int fill = 0; fill < 2; fill++) {
            img.fill(0);
            DrawCircleOnMemImg(&img.m, kC, kC, r, 1, fill);
            for (int cy = -70; cy <= 86; cy++) {
                for (int cx = -70; cx <= 86; cx += 6) {
                    window.fill(0);
                    DrawCircleOnMemImg(&window.m, cx, cy, r, 1, fill);
                    for (int y = 0; y < kWin; y++)
                        for (int x = 0; x < kWin; x++) {
                            const int bx = x - cx + kC, by = y - cy + kC;
                            const bool inside = bx >= 0 && bx < kSide && by >= 0 && by < kSide;
                            ASSERT_EQ(window.at(x, y), inside ? img.at(bx, by) : 0u)
                                << "r " << r << (fill ? " filled" : " outline") << " at " << cx << "," << cy
                                << ", pixel " << x << "," << y;
                        }
                }
            }
        }
    }
}

// An ellipse seen through a band of rows far from its centre draws there what the whole ellipse
// draws: the walk placed near the band's first row, without walking the rows before it, lands
// on its own path in either order, and draws nothing when the band lies past its reach.
TEST_F(CircleEllipseTest, EllipsesThroughABandFarFromTheCentreDrawWhatTheWholeEllipseDraws) {
    constexpr int kBig = 640, kMid = 320, kBand = 12;
    Img whole{kBig, kBig, kMemImgXrgb}, band{kBig, kBand, kMemImgXrgb};
    const std::pair<int, int> radii[] = {{250, 200}, {200, 250}, {300, 90}, {90, 300}, {260, 260},
                                         {40, 280},  {280, 70},  {5, 220},  {1, 200},  {310, 64}};
    for (const auto& [rx, ry] : radii)
        for (int fill = 0; fill < 2; fill++) {
            SetState(2, 255, 0xFFFFFF, Rect{0, 0, kBig, kBig});
            whole.fill(0);
            DrawEllipseOnMemImg(&whole.m, kMid, kMid, rx, ry, 1, fill);
            SetState(2, 255, 0xFFFFFF, Rect{0, 0, kBig, kBand});
            // The band shows the rows from `from` below the centre, or above it.
            for (int from = 60; from < kMid - kBand; from += 5)
                for (int below : {1, 0}) {
                    band.fill(0);
                    const int cy = below ? -from : kBand - 1 + from, top = kMid - cy;
                    DrawEllipseOnMemImg(&band.m, kMid, cy, rx, ry, 1, fill);
                    for (int y = 0; y < kBand; y++)
                        for (int x = 0; x < kBig; x++)
                            ASSERT_EQ(band.at(x, y), whole.at(x, top + y))
                                << rx << "x" << ry << (fill ? " filled" : " outline") << " from row " << from
                                << (below ? " below" : " above") << ", pixel " << x << "," << y;
                }
        }
}

TEST_F(CircleEllipseTest, EllipsesReachTheirRowsAndFillTheirOutline) {
    const struct {
        int rx, ry, reach;
    } cases[] = {{10, 30, 31}, {5, 40, 43}, {1, 10, 14}, {30, 10, 10}, {20, 20, 20}, {7, 3, 3}, {3, 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rx << "x" << c.ry);
        EXPECT_EQ(EllipseRowReach(c.rx, c.ry), c.reach);
        img.fill(0);
        DrawEllipseOnMemImg(&img.m, kC, kC, c.rx, c.ry, 1, 0);
        const auto outline = RowExtents();
        EXPECT_EQ(outline.begin()->first, -c.reach);
        EXPECT_EQ(outline.rbegin()->first, c.reach);
        int widest = 0;
        for (const auto& [row, ext] : outline) {
            EXPECT_EQ(ext.first, -ext.second);
            EXPECT_EQ(outline.at(-row), ext);
            widest = std::max(widest, ext.second);
        }
        EXPECT_EQ(widest, c.rx);
        img.fill(0);
        DrawEllipseOnMemImg(&img.m, kC, kC, c.rx, c.ry, 1, 1);
        ExpectFilledCoversOutline(outline);
        const auto filled = img.all();
        img.fill(0);
        DrawEllipseOnMemImg(&img.m, kC, kC, -c.rx, -c.ry, 1, 1);
        EXPECT_EQ(img.all(), filled);
    }
}

TEST_F(CircleEllipseTest, TranslucentFillsHaveOneColourAndClipToTheArea) {
    img.fill(0x00000000);
    SetState(1, 128, 0xFFFFFF, Rect{0, 40, kSide, kSide});
    DrawCircleOnMemImg(&img.m, kC, 50, 30, 0x00FEFEFE, 1);
    DrawEllipseOnMemImg(&img.m, 20, 100, 10, 25, 0x00FEFEFE, 1);
    std::set<uint32_t> colours;
    for (uint32_t v : img.all()) colours.insert(v);
    EXPECT_EQ(colours, (std::set<uint32_t>{0u, 0x007F7F7Fu}));
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < kSide; x++) ASSERT_EQ(img.at(x, y), 0u);
    EXPECT_EQ(img.at(kC, 40), 0x007F7F7Fu);
    // Modes 1 to 3 at parameter 0 and modes above 4 draw nothing.
    img.fill(0);
    for (int mode : {1, 2, 3})
        for (int fill : {0, 1}) {
            SetState(mode, 0, 0xFFFFFF, Rect{0, 0, kSide, kSide});
            DrawCircleOnMemImg(&img.m, kC, kC, 10, 0xFFFFFF, fill);
            DrawEllipseOnMemImg(&img.m, kC, kC, 10, 5, 0xFFFFFF, fill);
        }
    SetState(7, 255, 0xFFFFFF, Rect{0, 0, kSide, kSide});
    DrawCircleOnMemImg(&img.m, kC, kC, 10, 0xFFFFFF, 1);
    EXPECT_TRUE(Written().empty());
}

}  // namespace
