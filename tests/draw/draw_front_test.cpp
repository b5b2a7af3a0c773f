// The drawing front end on a running library: whole graphs drawn at points on the back buffer
// and on graphs, the frame's refusals and early outs, the inactive wait, the draw target with
// its area, offset, recovery and default camera.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "draw/draw.h"
#include "draw_test_fixture.h"
#include "graphics/draw_settings.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "platform/system/system.h"
#include "platform/window/window.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"

namespace {

using drawtest::DrawFrontTest;
using drawtest::kBackground;

// ---------------------------------------------------------------- graphs at points

class DrawFrontModesTest : public DrawFrontTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DrawFrontModesTest, GraphsLandAtTheirPointWithOrWithoutTransparency) {
    StartSoftware(GetParam());
    const uint32_t key = KeyColour();
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "alpha channel" : "key colour");
        const int graph = MakeGraph(alpha);
        ASSERT_GE(graph, 0);
        FillTarget(-2, kBackground);
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 1), 0);
        EXPECT_EQ(Pixels(-2, 10, 20, 3, 2),
                  (std::vector<uint32_t>{kBackground, 0x400020, 0x400030, 0x400011, 0x400021, 0x400031}));
        EXPECT_EQ(Pixel(-2, 9, 20), kBackground);
        EXPECT_EQ(Pixel(-2, 13, 21), kBackground);
        // Partly off the target is clipped, not refused; float positions truncate toward zero.
        EXPECT_EQ(DrawGraphAt(-2, -1, graph, 1), 0);
        EXPECT_EQ(Pixel(-2, 0, 0), 0x400031u);
        ASSERT_EQ(DrawGraphAtFloat(200.7f, -0.5f, graph, 1), 0);
        EXPECT_EQ(Pixels(-2, 200, 0, 3, 1), (std::vector<uint32_t>{kBackground, 0x400020, 0x400030}));
        if (!alpha) {
            // Transparency off copies the key-coloured pixel too.
            ASSERT_EQ(DrawGraphAt(100, 50, graph, 0), 0);
            EXPECT_EQ(Pixels(-2, 100, 50, 2, 1), (std::vector<uint32_t>{key, 0x400020}));
        }
        DeleteGraphHandle(graph, 0);
    }
}

TEST_P(DrawFrontModesTest, DrawingIntoAGraphAndThenTheGraphGivesTheSamePicture) {
    StartSoftware(GetParam());
    const int picture = MakeGraph(true);
    const int canvas = MakeDrawableGraph(8, 8);
    ASSERT_GE(canvas, 0);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    ASSERT_EQ(FillGraphWithColor(canvas, 0x22, 0x22, 0x22, 255), 0);
    ASSERT_EQ(DrawGraphAt(2, 3, picture, 1), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    ASSERT_EQ(DrawGraphAt(42, 43, picture, 1), 0);
    const std::vector<uint32_t> direct = Pixels(-2, 40, 40, 8, 8);
    ASSERT_EQ(DrawGraphAt(40, 40, canvas, 0), 0);
    EXPECT_EQ(Pixels(-2, 40, 40, 8, 8), direct);
    EXPECT_EQ(Pixel(-2, 43, 43), 0x400020u);
}

INSTANTIATE_TEST_SUITE_P(SoftwareAndSurfaces, DrawFrontModesTest, ::testing::Bool());

TEST_F(DrawFrontTest, RefusedHandlesAndBlendGraphsLeaveTheTargetUntouched) {
    StartSoftware();
    const int graph = MakeGraph(true);
    const int deleted = MakeGraph(true);
    DeleteGraphHandle(deleted, 0);
    const int soundTyped = (graph & ~(0xF << 27)) | (2 << 27);
    for (int handle : {-1, -5, deleted, soundTyped, graph | 0x7FFF}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(DrawGraphAt(0, 0, handle, 1), -1);
        EXPECT_EQ(DrawGraphAtFloat(0, 0, handle, 1), -1);
    }
    // A blend graph must be at least the drawn graph's size; deleting it selects none.
    const int narrow = MakeDrawableGraph(2, 2);
    const int same = MakeDrawableGraph(3, 2);
    ASSERT_EQ(SelectBlendGraph(narrow, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), -1);
    EXPECT_EQ(Pixels(-2, 0, 0, 3, 2), std::vector<uint32_t>(6, kBackground));
    ASSERT_EQ(SelectBlendGraph(same, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    FillTarget(-2, kBackground);
    DeleteGraphHandle(same, 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    EXPECT_EQ(Pixel(-2, 1, 0), 0x400020u);
}

TEST_F(DrawFrontTest, NothingToDrawGivesZeroWhateverTheHandle) {
    StartSoftware();
    const int graph = MakeGraph(true);
    ASSERT_EQ(SetDrawClipRect(5, 5, 5, 9), 0);  // empty area
    EXPECT_EQ(DrawGraphAt(5, 5, -1, 1), 0);
    EXPECT_EQ(DrawGraphAt(5, 5, graph, 0), 0);
    EXPECT_EQ(Pixel(-2, 6, 5), kBackground);
    ASSERT_EQ(SetDrawClipRect(0, 0, 320, 240), 0);
    // While the screen is locked for direct access, drawing and target changes are suspended.
    EnterLibraryLock();
    SetDrawTargetLockedFlag(1);
    EXPECT_EQ(DrawGraphAt_NoLock(5, 5, -1, 1), 0);
    EXPECT_EQ(SetDrawTarget_NoLock(graph), 0);
    EXPECT_EQ(GetDrawTarget_NoLock(), -2);
    SetDrawTargetLockedFlag(0);
    LeaveLibraryLock();
    EXPECT_EQ(Pixel(-2, 6, 5), kBackground);
}

// ---------------------------------------------------------------- the inactive wait

class DrawFrontThreadsTest : public DrawFrontTest {};

TEST_F(DrawFrontThreadsTest, DrawingWaitsForTheWindowUnlessRunAlwaysIsSet) {
    StartSoftware();
    const int graph = MakeGraph(true);
    QvWindow* window = GetMainWindowHwnd();
    // Run-always lets the loop take the focus loss without pausing in it.
    ASSERT_EQ(SetRunWhileInactive(1), 0);
    ASSERT_TRUE(plat::InjectFocus(window, false));
    ASSERT_EQ(ProcessMessage(), 0);
    ASSERT_EQ(IsApplicationActive(), 0);
    std::atomic<bool> returned{false}, cancel{false};
    auto returnFocusAfter = [&](int ms) {
        return std::thread([&, ms] {
            for (int waited = 0; waited < ms && !cancel.load(); ++waited) plat::SleepMs(1);
            if (cancel.load()) return;
            returned.store(true);
            plat::InjectFocus(window, true);
        });
    };
    std::thread watchdog = returnFocusAfter(5000);
    EXPECT_EQ(DrawGraphAt(1, 1, graph, 1), 0);
    EXPECT_FALSE(returned.load()) << "drew only after the window was active again";
    cancel.store(true);
    watchdog.join();
    EXPECT_EQ(IsApplicationActive(), 0);

    ASSERT_EQ(SetRunWhileInactive(0), 0);
    cancel.store(false);
    std::thread focus = returnFocusAfter(300);
    EXPECT_EQ(DrawGraphAt(5, 1, graph, 1), 0);
    EXPECT_TRUE(returned.load()) << "drew while the window was inactive";
    focus.join();
    EXPECT_EQ(IsApplicationActive(), 1);
    EXPECT_EQ(Pixels(-2, 1, 1, 2, 1), (std::vector<uint32_t>{kBackground, 0x400020}));
    EXPECT_EQ(Pixels(-2, 5, 1, 2, 1), (std::vector<uint32_t>{kBackground, 0x400020}));
}

// ---------------------------------------------------------------- the draw target

TEST_F(DrawFrontTest, TheDrawAreaSurvivesOnlyATargetOfTheSameSize) {
    StartSoftware();
    ASSERT_EQ(SetDrawClipRect(10, 10, 50, 60), 0);
    ASSERT_EQ(SetDrawTarget(-4), 0);
    Rect area{};
    GetDrawClipRect(&area);
    EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
              (std::vector<int>{10, 10, 50, 60}));
    const int canvas = MakeDrawableGraph(16, 8);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    GetDrawClipRect(&area);
    EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
              (std::vector<int>{0, 0, 16, 8}));
    EXPECT_EQ(GetDrawSettings().targetWidth, 16);
    EXPECT_EQ(GetDrawSettings().targetHeight, 8);
}

TEST_F(DrawFrontTest, RefusedTargetsKeepOrRecoverASelectableTarget) {
    StartSoftware();
    const int canvas = MakeDrawableGraph(16, 8);
    ASSERT_EQ(SetDrawTarget(canvas), 0);
    // An empty slot number is refused before anything changes.
    EXPECT_EQ(SetDrawTarget(31000), -1);
    EXPECT_EQ(GetDrawTarget(), canvas);
    // A graph that is gone: the previous target is selected again, its camera reset.
    const int gone = MakeDrawableGraph(4, 4);
    DeleteGraphHandle(gone, 0);
    Matrix4 odd{};
    LoadViewMatrix(&odd);
    EXPECT_EQ(SetDrawTarget(gone), -1);
    EXPECT_EQ(GetDrawTarget(), canvas);
    EXPECT_EQ(GetDrawSettings().viewMatrix.m[3][3], 1.0f);
    // The selected graph itself goes: the front buffer takes its place, and a refused target
    // after it keeps the front buffer.
    DeleteGraphHandle(canvas, 0);
    EXPECT_EQ(GetDrawTarget(), -4);
    EXPECT_EQ(SetDrawTarget(gone), -1);
    EXPECT_EQ(GetDrawTarget(), -4);
    EXPECT_EQ(GetDrawSettings().targetWidth, 320);
}

TEST_F(DrawFrontTest, TheDefaultCamerasOfTargetAndReset) {
    UseWindowedMode();
    ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
    SetSoftwareRenderFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(SetDrawTarget(-2), 0);
    const DrawSettings& ds = GetDrawSettings();
    const double d = 300 * 1.9098593171027438, nearZ = d * 0.1, farZ = d + 1000;
    struct Case {
        const char* name;
        double eyeZ;
    };
    for (Case c : {Case{"target", 43 - d}, Case{"reset", -d}}) {
        SCOPED_TRACE(c.name);
        if (c.eyeZ == -d) {
            ASSERT_EQ(ResetTransformsToDefault(), 0);
        }
        // The eye at the target's centre looks along +z with y up.
        EXPECT_FLOAT_EQ(ds.viewMatrix.m[0][0], 1.0f);
        EXPECT_FLOAT_EQ(ds.viewMatrix.m[1][1], 1.0f);
        EXPECT_FLOAT_EQ(ds.viewMatrix.m[2][2], 1.0f);
        EXPECT_FLOAT_EQ(ds.viewMatrix.m[3][0], -400.0f);
        EXPECT_FLOAT_EQ(ds.viewMatrix.m[3][1], -300.0f);
        EXPECT_NEAR(ds.viewMatrix.m[3][2], -c.eyeZ, 1e-3);
        EXPECT_NEAR(ds.projectionMatrix.m[2][2], farZ / (farZ - nearZ), 1e-5);
        EXPECT_NEAR(ds.projectionMatrix.m[3][2], -farZ / (farZ - nearZ) * nearZ, 1e-2);
        EXPECT_FLOAT_EQ(ds.viewportMatrix.m[0][0], 400.0f);
        EXPECT_FLOAT_EQ(ds.viewportMatrix.m[1][1], -300.0f);
        EXPECT_FLOAT_EQ(ds.viewportMatrix.m[3][0], 400.0f);
        EXPECT_FLOAT_EQ(ds.viewportMatrix.m[3][1], 300.0f);
        // A point on the plane z = 0 lands on its own pixel at the centre of the target.
        Vector3 centre{400, 300, 0}, out{};
        float w = 0, one = 1;
        TransformVector4ByMatrix(&out, &w, &centre, &one, &ds.combinedMatrix);
        EXPECT_NEAR(out.x / w, 400.0, 1e-3);
        EXPECT_NEAR(out.y / w, 300.0, 1e-3);
    }
}

}  // namespace
