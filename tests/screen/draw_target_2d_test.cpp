// The 2D draw target: it follows the draw settings' target, refuses invalid graphs, and runs the
// temporary primary's copy timer exactly while the front buffer is the target.
#include <gtest/gtest.h>

#include "graphics/draw_settings.h"
#include "graphics/graph_table.h"
#include "screen/screen.h"
#include "small_screen_fixture.h"
#include "screen/soft_blit_bridge.h"

namespace {

class DrawTarget2DTest : public SmallWindowedScreenTest {};

TEST_F(DrawTarget2DTest, TheTargetFollowsTheDrawSettingsAndRefusesInvalidGraphs) {
    ASSERT_EQ(InitializeLibrary(), 0);
    // The lock is held across the _NoLock call and the direct use of the draw settings and screen
    // state, and released before TerminateLibrary.
    EnterLibraryLock();
    const int graph = MakeDrawableGraph_NoLock(16, 8);
    ASSERT_GE(graph, 0);
    // Only the setting changes here; RecordedTarget2D is checked after CurrentTarget2D, which is
    // expected to have taken the new target up.
    MutableDrawSettings().drawTarget = graph;
    const screen::Target2D onGraph = screen::CurrentTarget2D();
    EXPECT_EQ(screen::RecordedTarget2D(), graph);
    EXPECT_TRUE(onGraph.surface != nullptr || onGraph.image != nullptr);

    MutableDrawSettings().drawTarget = -2;
    const screen::Target2D onBack = screen::CurrentTarget2D();
    EXPECT_EQ(screen::RecordedTarget2D(), -2);
    EXPECT_EQ(onBack.surface, screen::Screen().back);
    EXPECT_EQ(onBack.offsetX, 0);
    EXPECT_EQ(onBack.offsetY, 0);

    // The refused handle gives -1 and must leave the record at -2, the target taken up just
    // before.
    EXPECT_EQ(screen::SetDrawTarget2D(0x7FFF1234, -2), -1);
    EXPECT_EQ(screen::RecordedTarget2D(), -2);
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
}

TEST_F(DrawTarget2DTest, TheTemporaryPrimaryIsCopiedWhileTheFrontBufferIsTheTarget) {
    // Set ahead of InitializeLibrary, so that the tempPrimary asserted below exists once the
    // library is up.
    SetTempPrimaryFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    EnterLibraryLock();
    screen::ScreenState& s = screen::Screen();
    ASSERT_NE(s.tempPrimary, nullptr);
    EXPECT_EQ(screen::SetDrawTarget2D(-4, -2), 0);
    EXPECT_EQ(s.copyTimerRunning, 1);
    // SetDrawTarget2D was called directly, so the setting is brought to -4 by hand before
    // CurrentTarget2D, which follows it.
    MutableDrawSettings().drawTarget = -4;
    EXPECT_EQ(screen::CurrentTarget2D().surface, s.tempPrimary);
    EXPECT_EQ(screen::SetDrawTarget2D(-2, -4), 0);
    EXPECT_EQ(s.copyTimerRunning, 0);
    MutableDrawSettings().drawTarget = -2;
    LeaveLibraryLock();
    ASSERT_EQ(TerminateLibrary(), 0);
    SetTempPrimaryFlag(0);
}

}  // namespace
