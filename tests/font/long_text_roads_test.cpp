// A megabyte of text through every string-drawing entry, on every road a program's drawing can
// take (software rendering and surfaces at 16 and 32 bits, the 3D device): each call returns
// at once, and what shows is what the text's first part alone shows, with and without blending;
// started far left of the draw area it shows the part that lies inside. The entries that answer
// a width still answer the whole text's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "draw/draw_test_fixture.h"
#include "long_text.h"
#include "test_support.h"
#include "watchdog.h"

namespace long_text_roads_test {

namespace {

constexpr int kW = 320, kH = 240;
// In microseconds, so one second; Timed compares the stopwatch's reading with it.
constexpr int64_t kCallLimitUs = 1000000;
using qvtest::kSentence;
using qvtest::LongText;
using qvtest::Sentences;

using drawtest::Road;

// The text's start.
const std::string& FirstPart() {
    // Built on the first call and kept, so the reference and its c_str() stay valid. It has to run
    // past the far edge of the area in every form drawn here, or the long text would show more
    // than it does.
    static const std::string text = Sentences(6);
    return text;
}

class LongTextRoadsTest : public drawtest::DrawFrontTest, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        // Each test starts the library afresh on its road. The check after it fails the test if
        // the device is there when the road has none, or the other way round.
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    }
    // The blend mode goes back to plain first, since a mode left by an earlier draw would mix the
    // box with the old picture. Callers that want another mode must set it again afterwards.
    static void Clear() {
        ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
        ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(20, 40, 60)), 0);
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    // The result of a call, which must return well within a second.
    template <class Call>
    static int Timed(Call call) {
        // Only the call lies between the start and the reading, including whatever its lambda does
        // to get the text. A slow call is reported but not cut short, and its result is still
        // returned for comparison.
        const qvtest::Stopwatch watch;
        const int result = call();
        EXPECT_LT(watch.Micros(), int64_t(kCallLimitUs));
        return result;
    }
    static int Font() { return QueryDefaultFontHandle(); }
};

// One signature for all the entries, so a single loop can drive them; font, edge colour, scales
// and direction are fixed inside each lambda.
struct Entry {
    const char* name;
    std::function<int(int x, int y, const char* text, uint32_t colour)> draw;
};

std::vector<Entry> Entries() {
    const uint32_t edge = 0;
    return {
        {"DrawStringWithFontHandle",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawStringWithFontHandle(x, y, t, c, QueryDefaultFontHandle(), edge, 0);
         }},
        {"DrawVerticalStringWithFontHandle",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawVerticalStringWithFontHandle(x, y, t, c, QueryDefaultFontHandle(), edge);
         }},
        {"DrawScaledStringWithFontHandle",
         [=](int x, int y, const char* t, uint32_t c) {
             // The two scales differ, so across and down are each cut with a factor of their own.
             return DrawScaledStringWithFontHandle(x, y, 1.5, 2.0, t, c, QueryDefaultFontHandle(), edge, 0);
         }},
        {"DrawScaledVerticalStringWithFontHandle",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawScaledVerticalStringWithFontHandle(x, y, 2.0, 1.5, t, c, QueryDefaultFontHandle(),
                                                           edge);
         }},
        {"DrawStringWithDefaultFont",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawStringWithDefaultFont(x, y, t, c, edge);
         }},
        {"DrawVerticalStringWithDefaultFont",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawVerticalStringWithDefaultFont(x, y, t, c, edge);
         }},
        {"DrawScaledStringWithDefaultFont",
         [=](int x, int y, const char* t, uint32_t c) {
             // Below 1 more characters fit in the area, so this form needs more of the text than
             // the enlarged ones.
             return DrawScaledStringWithDefaultFont(x, y, 0.75, 1.0, t, c, edge);
         }},
        {"DrawScaledVerticalStringWithDefaultFont",
         [=](int x, int y, const char* t, uint32_t c) {
             return DrawScaledVerticalStringWithDefaultFont(x, y, 1.0, 0.75, t, c, edge);
         }},
    };
}

// Counts the pixels that differ. Pictures of unequal size give -1, which fails both the "more than
// 200" and the "equals 0" checks.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST_P(LongTextRoadsTest, AMegabyteOfTextShowsWhatItsFirstPartShowsAndReturnsAtOnce) {
    const struct { int mode, param; } blends[] = {{0, 255}, {1, 128}};
    const uint32_t colour = MakeScreenColorValue(250, 220, 90);
    for (const auto& blend : blends) {
        for (const Entry& e : Entries()) {
            SCOPED_TRACE(std::string(e.name) + " in blend mode " + std::to_string(blend.mode));
            Clear();
            const std::vector<uint32_t> empty = Screen();
            ASSERT_EQ(SetBlendModeAndParam(blend.mode, blend.param), 0);
            const int shortResult = e.draw(6, 5, FirstPart().c_str(), colour);
            const std::vector<uint32_t> shortShot = Screen();
            // Without this, two empty pictures would compare equal and the test would pass with
            // nothing drawn.
            EXPECT_GT(Differing(empty, shortShot), 200) << "the first part draws";
            Clear();
            // Clear has just put the mode back to 0 at 255, so it is set again to match the short
            // drawing.
            ASSERT_EQ(SetBlendModeAndParam(blend.mode, blend.param), 0);
            EXPECT_EQ(Timed([&] { return e.draw(6, 5, LongText().c_str(), colour); }), shortResult);
            EXPECT_EQ(Differing(Screen(), shortShot), 0);
        }
    }
}

TEST_P(LongTextRoadsTest, AMegabyteOfTextStartedFarLeftShowsThePartInside) {
    const uint32_t colour = MakeScreenColorValue(90, 250, 140);
    // Started the width (or column length) of 5000 sentences before the area: what shows is the
    // text from the 5001st sentence on, drawn at the area's edge.
    const int skipped = 5000;
    for (int vertical : {0, 1}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        // Measured along the writing direction. If a sentence were 200 pixels long, this would be
        // 1000000 and the text would start at -1000000, putting sentence 5001 at 0. As every
        // sentence is the same, FirstPart drawn at 0 must look alike.
        const int before = GetStringWidthWithFont(Sentences(skipped).c_str(), -1, Font(), vertical);
        // A width of zero or an error would leave the start at or inside the edge, with nothing to
        // skip.
        ASSERT_GT(before, 0);
        const int x = vertical ? 40 : -before, y = vertical ? -before : 30;
        Clear();
        DrawStringWithFontHandle(vertical ? 40 : 0, vertical ? 0 : 30, FirstPart().c_str(), colour, Font(), 0,
                                 vertical);
        const std::vector<uint32_t> inside = Screen();
        Clear();
        EXPECT_EQ(Timed([&] {
                      return DrawStringWithFontHandle(x, y, LongText().c_str(), colour, Font(), 0, vertical);
                  }),
                  0);
        EXPECT_EQ(Differing(Screen(), inside), 0);
    }
}

TEST_P(LongTextRoadsTest, WidthsOfAMegabyteOfTextAreTheWholeTexts) {
    // sizeof counts the closing null, hence the - 1: an array of 41 bytes holds 40 characters, and
    // 1000000 characters would make 25000 sentences.
    const size_t sentences = LongText().size() / (sizeof kSentence - 1);
    for (int vertical : {0, 1}) {
        const int one = GetStringWidthWithFont(kSentence, -1, Font(), vertical);
        EXPECT_EQ(Timed([&] { return GetStringWidthWithFont(LongText().c_str(), -1, Font(), vertical); }),
                  int(sentences) * one);
        EXPECT_EQ(Timed([&] { return GetStringWidthWithDefaultFont(LongText().c_str(), -1, vertical); }),
                  int(sentences) * one);
    }
    // A memory-cached font writes into a picture of the program's and answers the whole advance.
    SetFontCacheTextureUse(0);
    // Created between the two switches, so that only this font gets the memory cache; the setting
    // is restored before the check that could end the test.
    const int font = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    SetFontCacheTextureUse(1);
    ASSERT_NE(font, -1);
    GraphImage image{};
    ASSERT_EQ(CreateGraphImageXRGB8(kW, kH, &image), 0);
    // This font has its own size, so the sentence is measured again instead of reusing the default
    // font's width.
    const int one = GetStringWidthWithFont(kSentence, -1, font, 0);
    // The picture is only kW wide, yet the answer must count the characters beyond its right edge
    // too. EXPECT lets a failure go on to the clean-up below.
    EXPECT_EQ(Timed([&] {
                  return DrawFontStringIntoGraphImage(0, 10, LongText().c_str(), -1, 0, &image, nullptr, font,
                                                      0, nullptr);
              }),
              int(sentences) * one);
    FreeGraphImage(&image);
    DeleteFontHandle(font);
}

// Runs each test above once for every road, with RoadName supplying the suffix that tells the runs
// apart.
INSTANTIATE_TEST_SUITE_P(Roads, LongTextRoadsTest, drawtest::EveryRoadAndDevice(), drawtest::RoadName);

}  // namespace long_text_roads_test
