// What a mode change after start-up takes away, read through the public entries as a program
// meets it after the player's full-screen toggle: every graph and font handle, the mask layer
// and its patterns (masking answers off until a layer is made again), the draw target and the
// draw and new-graph settings (all but the transparent colour). The key-input lines, the default
// font's size and the transparent colour stay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library_life_test_support.h"

namespace mode_change_losses_test {

namespace {

using lifetest::RoadMode;

class ModeChangeLossesTest : public lifetest::QuickModeScreenTest,
                             public ::testing::WithParamInterface<RoadMode> {
  protected:
    void SetUp() override {
        QuickModeScreenTest::SetUp();
        StartOnRoad(320, 240, GetParam());
    }
};

TEST_P(ModeChangeLossesTest, MaskingAnswersOffOnceItsLayerIsGone) {
    EXPECT_EQ(SetMaskEnable(1), -1);  // no layer yet
    EXPECT_EQ(GetMaskEnable(), 0);
    ASSERT_EQ(CreateMaskLayer(), 0);
    EXPECT_EQ(GetMaskEnable(), 1);
    ASSERT_EQ(SetMaskEnable(0), 0);
    EXPECT_EQ(GetMaskEnable(), 0);
    ASSERT_EQ(SetMaskEnable(1), 0);
    EXPECT_EQ(GetMaskEnableAlt(), 1);
    // The player's toggle: the layer is deleted with the graphs, and masking says so.
    ASSERT_EQ(ChangeScreenMode(400, 300, 32, 60), 0);
    EXPECT_EQ(GetMaskEnable(), 0);
    EXPECT_EQ(GetMaskEnableAlt(), 0);
    EXPECT_EQ(SetMaskEnable(1), -1);
    EXPECT_EQ(GetMaskEnable(), 0);
    // Made again, the layer masks again.
    ASSERT_EQ(CreateMaskLayer(), 0);
    EXPECT_EQ(GetMaskEnable(), 1);
    ASSERT_EQ(DeleteMaskLayer(), 0);
    EXPECT_EQ(GetMaskEnable(), 0);
    EXPECT_EQ(SetMaskEnable(1), -1);
}

TEST_P(ModeChangeLossesTest, AModeChangeTakesAwayHandlesAndSettingsButKeepsTheListedOnes) {
    // The defaults a mode change goes back to, as start-up left them.
    int blend0 = 0, param0 = 0, red0 = 0, green0 = 0, blue0 = 0;
    ASSERT_EQ(GetBlendModeAndParam(&blend0, &param0), 0);
    ASSERT_EQ(GetDrawColorRGB(&red0, &green0, &blue0), 0);
    const int alphaFlag0 = GetCreateGraphAlphaFlag();

    // What a program holds and sets.
    const int graph = MakeDrawableGraph(32, 32);
    ASSERT_NE(graph, -1);
    const int font = CreateFontToHandle(nullptr, 20, -1, -1, -1, -1, 0, -1, -1);
    ASSERT_NE(font, -1);
    ASSERT_EQ(SetKeyInputFontHandle(font), 0);
    const int line = CreateKeyInputHandle(20, 1, 0, 0);
    ASSERT_NE(line, -1);
    ASSERT_EQ(StoreKeyInputText("kept", line), 0);
    ASSERT_EQ(CreateMaskLayer(), 0);
    const int pattern = CreateMaskPattern(4, 4);
    ASSERT_NE(pattern, -1);
    ASSERT_EQ(SetDrawTarget(graph), 0);
    ASSERT_EQ(SetDrawClipRect(2, 2, 20, 20), 0);
    ASSERT_EQ(SetBlendModeAndParam(2, 100), 0);
    ASSERT_EQ(SetDrawColorRGB(10, 20, 30), 0);
    ASSERT_EQ(SetCreateGraphAlphaFlag(alphaFlag0 ? 0 : 1), 0);
    ASSERT_EQ(SetDefaultTransColor(1, 2, 3), 0);
    ASSERT_EQ(SetDefaultFontSize(24), 0);
    Matrix4 moved{};
    ASSERT_EQ(CopyViewMatrix(&moved), 0);
    moved.m[3][0] += 50;
    ASSERT_EQ(LoadViewMatrix(&moved), 0);

    ASSERT_EQ(ChangeScreenMode(400, 300, 32, 60), 0);

    // Gone: the handles, the layer and its patterns, the target and the settings.
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphWidthHeight(graph, &w, &h), -1);
    EXPECT_EQ(IsFontHandleValid(font), 0);
    EXPECT_EQ(GetMaskEnable(), 0);
    EXPECT_EQ(GetMaskPatternSize(&w, &h, pattern), -1);
    EXPECT_EQ(GetDrawTarget(), -4);
    Rect area{};
    ASSERT_EQ(GetDrawClipRect(&area), 0);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 400);
    EXPECT_EQ(area.bottom, 300);
    int blend = -1, param = -1, red = -1, green = -1, blue = -1;
    ASSERT_EQ(GetBlendModeAndParam(&blend, &param), 0);
    EXPECT_EQ(blend, blend0);
    EXPECT_EQ(param, param0);
    ASSERT_EQ(GetDrawColorRGB(&red, &green, &blue), 0);
    EXPECT_EQ(red, red0);
    EXPECT_EQ(green, green0);
    EXPECT_EQ(blue, blue0);
    EXPECT_EQ(GetCreateGraphAlphaFlag(), alphaFlag0);
    // The camera is the front buffer's default, as selecting it gives.
    Matrix4 camera{}, fresh{};
    ASSERT_EQ(CopyViewMatrix(&camera), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    ASSERT_EQ(CopyViewMatrix(&fresh), 0);
    EXPECT_EQ(std::memcmp(&camera, &fresh, sizeof camera), 0) << "the camera was kept";

    // Kept: the transparent colour, the default font's size and the key-input lines (their font,
    // a font handle, went with the others).
    ASSERT_EQ(GetDefaultTransColor(&red, &green, &blue), 0);
    EXPECT_EQ(red, 1);
    EXPECT_EQ(green, 2);
    EXPECT_EQ(blue, 3);
    EXPECT_EQ(GetDefaultFontSize(), 24);
    EXPECT_NE(GetKeyInputHandleState(line), -1);
    char text[32] = {};
    ASSERT_EQ(FetchKeyInputText(text, line), 0);
    EXPECT_EQ(std::string(text), "kept");
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, ModeChangeLossesTest,
                         ::testing::Values(RoadMode{"Software32", lifetest::kSoftware, 32},
                                           RoadMode{"Surfaces32", lifetest::kSurfaces, 32},
                                           RoadMode{"Device32", lifetest::kDevice, 32}),
                         [](const ::testing::TestParamInfo<RoadMode>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace mode_change_losses_test
