// What a window-mode change made in a life does to what the program holds, as its header line
// and README tell a program: every graph and font handle is gone and drawing is back on the
// front buffer, on every road; asking for the mode in use keeps them.
#include "library_life_test_support.h"

namespace window_mode_handles_test {

struct Held {
    int graph, font;
};

Held MakeAndTarget() {
    const Held held{MakeDrawableGraph(32, 32), CreateFontToHandle(nullptr, 16, 2, -1, -1, -1, 0, -1, -1)};
    EXPECT_NE(held.graph, -1);
    EXPECT_NE(held.font, -1);
    EXPECT_EQ(SetDrawTarget(-2), 0);
    return held;
}

bool GraphLives(int graph) {
    int w = 0, h = 0;
    return GetGraphWidthHeight(graph, &w, &h) == 0;
}

class HandlesAcrossWindowModesTest : public lifetest::QuickModeScreenTest,
                                     public ::testing::WithParamInterface<lifetest::Road> {};

TEST_P(HandlesAcrossWindowModesTest, AChangeDeletesGraphsAndFontsAndDrawsOnTheFrontBuffer) {
    StartOnRoad(320, 240, 32, GetParam() == lifetest::kSoftware, GetParam() == lifetest::kDevice);
    if (HasFatalFailure()) return;
    Held held = MakeAndTarget();
    // The mode in use: nothing is rebuilt.
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_TRUE(GraphLives(held.graph));
    EXPECT_EQ(IsFontHandleValid(held.font), 1);
    EXPECT_EQ(GetDrawTarget(), -2);
    for (int windowed : {0, 1}) {
        SCOPED_TRACE(windowed);
        ASSERT_EQ(ChangeWindowMode(windowed), 0);
        EXPECT_EQ(IsWindowedMode(), windowed);
        EXPECT_FALSE(GraphLives(held.graph));
        EXPECT_EQ(IsFontHandleValid(held.font), 0);
        EXPECT_EQ(DrawStringWithFontHandle(0, 0, "x", 0xFFFFFF, held.font, 0, 0), -1);
        EXPECT_EQ(GetDrawTarget(), -4);
        held = MakeAndTarget();  // what the program does next: load again, target again
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, HandlesAcrossWindowModesTest,
                         ::testing::Values(lifetest::kSoftware, lifetest::kSurfaces, lifetest::kDevice),
                         [](const ::testing::TestParamInfo<lifetest::Road>& info) {
                             return std::string(info.param == lifetest::kSoftware   ? "Software"
                                                : info.param == lifetest::kSurfaces ? "Surfaces"
                                                                                    : "Device");
                         });

}  // namespace window_mode_handles_test
