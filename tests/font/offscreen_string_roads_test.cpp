// Strings with a valid font placed wholly outside the draw area (beside it, above, below, and
// far off at the int range's ends), through every string-drawing entry, on every road: nothing is
// drawn, each call answers 0 (nothing to draw is no failure) and returns at once.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"
#include "test_support.h"
#include "watchdog.h"

namespace offscreen_string_roads_test {

namespace {

// Sends a list of string-drawing calls, each wrapped to take only a position and a font, to a
// table of positions outside a clip rectangle, on the road given as the test parameter. Each call
// is first drawn inside the rectangle, to prove that it can leave ink, and the screen is then
// cleared. It is then repeated for each font and place, and the screen must still equal a snapshot
// taken before any drawing. The whole run is done twice, in blend modes 0 and 1.
constexpr int kW = 320, kH = 240;
// The draw area inside the screen, so that a place outside it still lies on the screen.
constexpr Rect kArea{60, 50, 260, 190};
// Farther than any of the short texts below reaches, at the scales used.
constexpr int kMargin = 400;
// One second in microseconds, held against each call on its own and not against the sum of them.
constexpr int64_t kCallLimitUs = 1000000;
constexpr char kText[] = "Score 12345";

struct Place {
    const char* name;
    int x, y;
};
// A string extends right and down from its position, so left and above need the margin (60 - 400 =
// -340), while right and below can start on the area's own limit, 260 or 190. The other coordinate
// is 100, inside the area on both axes, so one axis alone puts the string outside. At INT_MAX,
// adding even one glyph's width would overflow an int.
const Place kPlaces[] = {
    {"left", kArea.left - kMargin, 100},
    {"far left", INT_MIN, 100},
    {"above", 100, kArea.top - kMargin},
    {"far above", 100, INT_MIN},
    {"below", 100, kArea.bottom},
    {"far below", 100, INT_MAX},
    {"right", kArea.right, 100},
    {"far right", INT_MAX, 100},
    {"left and above", kArea.left - kMargin, kArea.top - kMargin},
};

using Draw = std::function<int(int x, int y, int font)>;
struct Entry {
    const char* name;
    Draw draw;
};

// The lambdas capture both colours by value, so they stay valid after this function returns.
// Entries for the default font leave the third argument unnamed and draw the same whichever font
// is passed.
std::vector<Entry> Entries() {
    // The exact shades don't matter: the test only asks whether pixels differ from the background.
    const uint32_t c = 0xFFE040, e = 0x202080;
    return {
        {"DrawStringWithDefaultFont",
         [=](int x, int y, int) { return DrawStringWithDefaultFont(x, y, kText, c, e); }},
        {"DrawVerticalStringWithDefaultFont",
         [=](int x, int y, int) { return DrawVerticalStringWithDefaultFont(x, y, kText, c, e); }},
        {"DrawStringWithFontHandle",
         [=](int x, int y, int f) { return DrawStringWithFontHandle(x, y, kText, c, f, e, 0); }},
        {"DrawStringWithFontHandle vertical",
         [=](int x, int y, int f) { return DrawStringWithFontHandle(x, y, kText, c, f, e, 1); }},
        {"DrawVerticalStringWithFontHandle",
         [=](int x, int y, int f) { return DrawVerticalStringWithFontHandle(x, y, kText, c, f, e); }},
        {"DrawFormatStringWithDefaultFont",
         [=](int x, int y, int) { return DrawFormatStringWithDefaultFont(x, y, c, "Score %d", 12345); }},
        {"DrawFormatVerticalStringWithDefaultFont",
         [=](int x, int y, int) {
             // The format expands to the same characters as kText.
             return DrawFormatVerticalStringWithDefaultFont(x, y, c, "Score %d", 12345);
         }},
        {"DrawFormatStringWithFontHandle",
         [=](int x, int y, int f) { return DrawFormatStringWithFontHandle(x, y, c, f, "Score %d", 12345); }},
        {"DrawFormatVerticalStringWithFontHandle",
         [=](int x, int y, int f) {
             return DrawFormatVerticalStringWithFontHandle(x, y, c, f, "Score %d", 12345);
         }},
        {"DrawScaledStringWithDefaultFont",
         [=](int x, int y, int) { return DrawScaledStringWithDefaultFont(x, y, 1.5, 2.0, kText, c, e); }},
        {"DrawScaledVerticalStringWithDefaultFont",
         [=](int x, int y, int) {
             return DrawScaledVerticalStringWithDefaultFont(x, y, 2.0, 1.5, kText, c, e);
         }},
        {"DrawScaledStringWithFontHandle",
         [=](int x, int y, int f) {
             return DrawScaledStringWithFontHandle(x, y, 1.5, 2.0, kText, c, f, e, 0);
         }},
        {"DrawScaledVerticalStringWithFontHandle",
         [=](int x, int y, int f) {
             return DrawScaledVerticalStringWithFontHandle(x, y, 2.0, 1.5, kText, c, f, e);
         }},
        {"DrawScaledFormatStringWithDefaultFont",
         [=](int x, int y, int) {
             // Only the five digits are drawn here, without the word before them.
             return DrawScaledFormatStringWithDefaultFont(x, y, 1.5, 2.0, c, "%d", 12345);
         }},
        {"DrawScaledFormatVerticalStringWithDefaultFont",
         [=](int x, int y, int) {
             return DrawScaledFormatVerticalStringWithDefaultFont(x, y, 2.0, 1.5, c, "%d", 12345);
         }},
        {"DrawScaledFormatStringWithFontHandle",
         [=](int x, int y, int f) {
             return DrawScaledFormatStringWithFontHandle(x, y, 1.5, 2.0, c, f, "%d", 12345);
         }},
        {"DrawScaledFormatVerticalStringWithFontHandle",
         [=](int x, int y, int f) {
             return DrawScaledFormatVerticalStringWithFontHandle(x, y, 2.0, 1.5, c, f, "%d", 12345);
         }},
        {"DrawIntegerWithDefaultFont",
         [=](int x, int y, int) { return DrawIntegerWithDefaultFont(x, y, -12345, 10, c, e); }},
        {"DrawFloatWithDefaultFont",
         [=](int x, int y, int) { return DrawFloatWithDefaultFont(x, y, 3.14159, 3, c, e); }},
        {"DrawLabeledIntegerWithDefaultFont",
         [=](int x, int y, int) { return DrawLabeledIntegerWithDefaultFont(x, y, "hp", 99, 10, c, e); }},
        {"DrawLabeledFloatWithDefaultFont",
         [=](int x, int y, int) { return DrawLabeledFloatWithDefaultFont(x, y, "t", 1.5, 2, c, e); }},
        {"DrawIntegerWithFontHandle",
         [=](int x, int y, int f) { return DrawIntegerWithFontHandle(x, y, 255, 16, c, f, e); }},
        {"DrawFloatWithFontHandle",
         [=](int x, int y, int f) { return DrawFloatWithFontHandle(x, y, -2.5, 1, c, f, e); }},
        {"DrawLabeledIntegerWithFontHandle",
         [=](int x, int y, int f) { return DrawLabeledIntegerWithFontHandle(x, y, "hp", 99, 10, c, f, e); }},
        {"DrawLabeledFloatWithFontHandle",
         [=](int x, int y, int f) { return DrawLabeledFloatWithFontHandle(x, y, "t", 1.5, 2, c, f, e); }},
    };
}

class OffscreenStringRoadsTest : public drawtest::DrawFrontTest,
                                 public ::testing::WithParamInterface<drawtest::Road> {
  protected:
    // The base set-up has to be called by hand, since this override replaces it. The last check
    // stops a road that asked for the device from quietly running without one, or the reverse; as
    // a fatal failure in SetUp it also keeps the test body from running.
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    }
    // Reads the whole screen, not just the draw area, so comparing two results also catches ink
    // that escaped the clip rectangle.
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
};

// The fonts a program draws with: the default one, one made with the cache the road gives
// (textures on the device), an edged one and one kept in memory.
struct FontCase {
    const char* name;
    int font;
};

TEST_P(OffscreenStringRoadsTest, AStringWhollyOutsideTheDrawAreaAnswersZeroAndDrawsNothing) {
    // The default font must stay first: the control draw uses fonts[0], and the clean-up loop
    // skips it because it was not created here.
    std::vector<FontCase> fonts{{"default", QueryDefaultFontHandle()},
                                {"made", CreateFontToHandle(nullptr, 20, 4, 0, -1, -1, 0, -1, -1)},
                                {"edged", CreateFontToHandle(nullptr, 18, 4, 1, -1, 2, 0, -1, -1)}};
    // The setting is switched off around this one creation only and put back at once, so the
    // antialiased font made below is not affected.
    SetFontCacheTextureUse(0);
    fonts.push_back({"in memory", CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1)});
    SetFontCacheTextureUse(1);

    // Antialiased glyphs and blending take the 2D road through the font's drawing surface.
    fonts.push_back({"antialiased", CreateFontToHandle(nullptr, 18, 4, 2, -1, -1, 0, -1, -1)});
    for (const FontCase& f : fonts) ASSERT_NE(f.font, -1) << f.name;
    for (const int blend : {0, 1}) {
        // The order matters. Filling under blend mode 1 would leave old ink showing through, and
        // filling under the narrow clip would leave pixels outside the area untouched, so both are
        // reset first and set again after the fill. A failed ASSERT in here leaves only the
        // lambda, not the test.
        const auto clear = [&] {
            ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
            ASSERT_EQ(SetDrawClipRect(0, 0, kW, kH), 0);
            ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(20, 40, 60)), 0);
            ASSERT_EQ(SetDrawClipRect(kArea.left, kArea.top, kArea.right, kArea.bottom), 0);
            ASSERT_EQ(SetBlendModeAndParam(blend, blend ? 128 : 255), 0);
        };
        clear();
        // Taken anew in each blend pass, after the clear, as the picture that later screens are
        // compared with.
        const std::vector<uint32_t> before = Screen();
        for (const Entry& e : Entries()) {
            // Inside the area the same call draws: the places outside are the only difference.
            SCOPED_TRACE(std::string(e.name) + (blend ? " blended" : ""));
            EXPECT_EQ(e.draw(kArea.left + 4, kArea.top + 4, fonts[0].font), 0);
            // Comparing inside a bool keeps the pixel vectors out of the failure message.
            EXPECT_FALSE(Screen() == before) << "the string inside the area drew nothing";
            // Removes the control string, which would otherwise make the comparison after the
            // loops fail.
            clear();
            // Five fonts at nine places make 45 calls for each entry in each blend pass.
            for (const FontCase& f : fonts) {
                for (const Place& p : kPlaces) {
                    SCOPED_TRACE(std::string(f.name) + " font, " + p.name);
                    // Started anew for each call, so a slow one can't hide among fast ones.
                    const qvtest::Stopwatch watch;
                    EXPECT_EQ(e.draw(p.x, p.y, f.font), 0);
                    EXPECT_LT(watch.Micros(), int64_t(kCallLimitUs));
                }
            }
            // One comparison serves all 45 calls, because nothing clears the screen between them
            // and stray ink would remain. A failure therefore names the entry, but not the font or
            // place.
            EXPECT_TRUE(Screen() == before) << "a string outside the draw area drew";
        }
    }
    // Starts at 1 to leave the default font alone.
    for (size_t i = 1; i < fonts.size(); ++i) DeleteFontHandle(fonts[i].font);
}

INSTANTIATE_TEST_SUITE_P(Roads, OffscreenStringRoadsTest, drawtest::EveryRoadAndDevice(), drawtest::RoadName);

}  // namespace

}  // namespace offscreen_string_roads_test
