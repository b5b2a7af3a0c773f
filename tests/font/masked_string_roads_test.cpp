// Strings drawn while masking is on, on every road a program can take (software rendering and
// surfaces at 16 and 32 bits, the 3D device), with every kind of font: they go through the mask
// layer as shapes and graphs do, showing whole where it keeps nothing off and only on its open
// side where it blocks part of the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QvLib.h"
#include "draw/draw_test_fixture.h"

namespace masked_string_roads_test {
namespace {

constexpr int kW = 320, kH = 240, kSplit = 160;
constexpr char kText[] = "Masked 0123 WXYZ abcd";

class MaskedStringRoadsTest : public drawtest::DrawFrontTest,
                              public ::testing::WithParamInterface<drawtest::Road> {
  protected:
    void SetUp() override {
        DrawFrontTest::SetUp();
        StartOnRoad(kW, kH, GetParam().bits, GetParam().software, GetParam().device);
        ASSERT_EQ(GetCurrentDirect3DDevice() != nullptr, GetParam().device);
    }
    static std::vector<uint32_t> Screen() { return lifetest::ReadBackBufferRgb(kW, kH); }
    static void Clear() { ASSERT_EQ(DrawFilledColorBox(0, 0, kW, kH, MakeScreenColorValue(20, 40, 60)), 0); }
    // draw() with masking on through a layer whose columns left of blockedRight are blocked
    // (none for 0); the screen it leaves.
    static std::vector<uint32_t> Masked(const std::function<int()>& draw, int blockedRight) {
        Clear();
        EXPECT_EQ(CreateMaskLayer(), 0);
        EXPECT_EQ(SetMaskEnable(1), 0);
        if (blockedRight > 0) {
            const std::vector<uint8_t> blocked(size_t(blockedRight) * kH, 255);
            EXPECT_EQ(WriteMaskLayerBytes(0, 0, blockedRight, kH, blocked.data(), 0), 0);
        }
        EXPECT_EQ(draw(), 0);
        EXPECT_EQ(SetMaskEnable(0), 0);
        EXPECT_EQ(DeleteMaskLayer(), 0);
        return Screen();
    }
};

struct Drawn {
    const char* name;
    std::function<int()> draw;
};

// Each string (and a box beside them) drawn with masking on: through a layer that keeps nothing
// off it shows exactly as drawn without masking; through one that blocks the left half the left
// half keeps the background and the right half shows the string as drawn.
TEST_P(MaskedStringRoadsTest, StringsGoThroughTheMaskAsEveryOtherDrawDoes) {
    const uint32_t ink = MakeScreenColorValue(255, 240, 100), edge = MakeScreenColorValue(200, 30, 30);
    const int antialiased = CreateFontToHandle(nullptr, 20, 4, 2, -1, -1, 0, -1, -1);
    const int edged = CreateFontToHandle(nullptr, 18, 4, 1, -1, 2, 0, -1, -1);
    const int both = CreateFontToHandle(nullptr, 18, 4, 3, -1, 2, 0, -1, -1);
    ASSERT_EQ(SetFontCacheTextureUse(0), 0);
    const int inMemory = CreateFontToHandle(nullptr, 16, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_EQ(SetFontCacheTextureUse(1), 0);
    for (int f : {antialiased, edged, both, inMemory}) ASSERT_NE(f, -1);
    const Drawn drawn[] = {
        {"box", [&] { return DrawFilledColorBox(60, 100, 260, 112, ink); }},
        {"default font", [&] { return DrawStringWithDefaultFont(40, 100, kText, ink, 0); }},
        {"antialiased font",
         [&] { return DrawStringWithFontHandle(40, 100, kText, ink, antialiased, 0, 0); }},
        {"edged font", [&] { return DrawStringWithFontHandle(40, 100, kText, ink, edged, edge, 0); }},
        {"antialiased edged font",
         [&] { return DrawStringWithFontHandle(40, 100, kText, ink, both, edge, 0); }},
        {"font kept in memory",
         [&] { return DrawStringWithFontHandle(40, 100, kText, ink, inMemory, 0, 0); }},
        {"scaled string", [&] { return DrawScaledStringWithDefaultFont(40, 100, 1.5, 1.5, kText, ink, 0); }},
        {"vertical string", [&] { return DrawVerticalStringWithDefaultFont(150, 20, kText, ink, 0); }},
        {"antialiased at half blend",
         [&] {
             SetBlendModeAndParam(1, 128);
             const int r = DrawStringWithFontHandle(40, 100, kText, ink, antialiased, 0, 0);
             SetBlendModeAndParam(0, 255);
             return r;
         }},
    };
    for (const Drawn& d : drawn) {
        SCOPED_TRACE(d.name);
        Clear();
        const std::vector<uint32_t> blank = Screen();
        ASSERT_EQ(d.draw(), 0);
        const std::vector<uint32_t> open = Screen();
        int shown = 0;
        for (size_t i = 0; i < open.size(); i++) shown += open[i] != blank[i];
        ASSERT_GT(shown, 100) << "nothing drawn without masking";

        const std::vector<uint32_t> kept = Masked(d.draw, 0);
        int lost = 0;
        for (size_t i = 0; i < kept.size(); i++) lost += kept[i] != open[i];
        EXPECT_EQ(lost, 0) << "pixels differing from the unmasked draw, of " << shown << " drawn";

        const std::vector<uint32_t> half = Masked(d.draw, kSplit);
        int wrong = 0;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                const size_t i = size_t(y) * kW + x;
                wrong += half[i] != (x < kSplit ? blank[i] : open[i]);
            }
        EXPECT_EQ(wrong, 0) << "pixels not as the half-blocked layer lets through";
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, MaskedStringRoadsTest, drawtest::EveryRoadAndDevice(), drawtest::RoadName);

}  // namespace
}  // namespace masked_string_roads_test
