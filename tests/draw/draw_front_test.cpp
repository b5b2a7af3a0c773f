// The drawing front end on a running library: whole graphs drawn at points on the back buffer
// and on graphs, the frame's refusals and early outs, the inactive wait, the draw target with
// its area, offset, recovery and default camera.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "image/graph_image.h"
#include "library_life_test_support.h"
#include "platform/system.h"
#include "platform/window.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"

namespace {

constexpr uint32_t kBackground = 0x222222;

class DrawFrontTest : public lifetest::LibraryLifeTest {
  protected:
    void SetUp() override {
        LibraryLifeTest::SetUp();
        screen::ResetScreenState();
        UseWindowedMode();
    }
    void TearDown() override {
        LibraryLifeTest::TearDown();
        screen::ResetScreenState();
    }
    // Software rendering (or the surfaces) at 320 x 240, 32 bits, with the back buffer selected
    // as a program does.
    void StartSoftware(bool software = true) {
        ASSERT_EQ(ChangeScreenMode(320, 240, 32, 60), 0);
        if (software) SetSoftwareRenderFlag(1);
        ASSERT_EQ(InitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);
        FillTarget(-2, kBackground);
    }
    // The screens lock through the screen module, graphs through their own lock.
    static int Lock(int target, int* pitch, void** pixels) {
        return target < 0 ? screen::LockScreenMemory(target, pitch, pixels, nullptr)
                          : LockGraphPixels(target, pitch, pixels, nullptr);
    }
    static void Unlock(int target) {
        if (target < 0)
            screen::UnlockScreenMemory(target);
        else
            Unlock(target);
    }
    static void FillTarget(int target, uint32_t value) {
        int pitch = 0;
        void* pixels = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(GetGraphWidthHeight(target, &w, &h), 0);
        ASSERT_EQ(Lock(target, &pitch, &pixels), 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                std::memcpy(static_cast<uint8_t*>(pixels) + ptrdiff_t(y) * pitch + x * 4, &value, 4);
        Unlock(target);
    }
    // The colour part of each pixel of a w x h block of the target at (x, y), row by row.
    static std::vector<uint32_t> Pixels(int target, int x, int y, int w, int h) {
        int pitch = 0;
        void* pixels = nullptr;
        std::vector<uint32_t> out;
        EXPECT_EQ(Lock(target, &pitch, &pixels), 0);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(pixels) + ptrdiff_t(y + j) * pitch + (x + i) * 4, 4);
                out.push_back(v & 0xFFFFFF);
            }
        Unlock(target);
        return out;
    }
    static uint32_t Pixel(int target, int x, int y) { return Pixels(target, x, y, 1, 1)[0]; }
    static uint32_t KeyColour() {
        int r = 0, g = 0, b = 0;
        GetDefaultTransColor(&r, &g, &b);
        return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    // A 3 x 2 graph; pixel (i, j) is 0x10 * (i + 1) + j in blue and 0x40 in red. With alpha, the
    // pixel (0, 0) is clear; without, it has the default key colour.
    static int MakeGraph(bool alpha) {
        GraphImage image{};
        EXPECT_EQ(
            alpha ? CreateGraphImageARGB8_NoLock(3, 2, &image) : CreateGraphImageXRGB8_NoLock(3, 2, &image),
            0);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 3; i++) {
                uint32_t v = i == 0 && j == 0 ? (alpha ? 0u : 0xFF000000u | KeyColour())
                                              : 0xFF400000u | uint32_t(0x10 * (i + 1) + j);
                std::memcpy(static_cast<uint8_t*>(image.pixels) + ptrdiff_t(j) * image.pitch + i * 4, &v, 4);
            }
        int graph = CreateGraphFromGraphImageDefault(&image);
        FreeGraphImage_NoLock(&image);
        return graph;
    }
};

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
    // A blend graph must be at least the drawn graph's size; a stale one refuses every draw.
    const int narrow = MakeDrawableGraph(2, 2);
    const int same = MakeDrawableGraph(3, 2);
    ASSERT_EQ(SelectBlendGraph(narrow, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), -1);
    ASSERT_EQ(SelectBlendGraph(same, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
    DeleteGraphHandle(same, 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), -1);
    SelectBlendGraph(-1, 0, 0);
    EXPECT_EQ(Pixels(-2, 0, 0, 3, 2), std::vector<uint32_t>(6, kBackground));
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
    // The selected graph itself goes, then a refused target: the back buffer, not a loop.
    DeleteGraphHandle(canvas, 0);
    EXPECT_EQ(SetDrawTarget(gone), -1);
    EXPECT_EQ(GetDrawTarget(), -2);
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
