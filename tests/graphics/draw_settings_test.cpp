// The draw state: defaults and reset, compare-then-notify setters and the order in which the
// back ends hear of changes, the clip area, the screen-locked rule and the rectangle routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "life/subsystems.h"
#include "graphics/graphics_hooks.h"
#include "graphics/rectangles.h"

namespace {

// Every notification the back ends receive, in order.
std::vector<std::string> g_told;
// Depth the fake screen reports, read at each call, so a test can turn the screen into an
// eight-bit one halfway through. SetUp puts it back to 32.
int g_requestedBits = 32;
int g_gdiOutput = 0;
// Last value given to the setNoDirect3DFlag hook; -1 means it has not been called since SetUp,
// which 0 could not tell apart from a real call.
int g_noDirect3D = -1;
// Only the address counts: it is the non-null record that the fake graph lookup hands out, and no
// fake reads its content.
int g_fakeGraphRecord = 0;
// The one handle the fake lookup accepts. Tests use kGoodGraph + 1 as the handle of an empty slot.
constexpr int kGoodGraph = 0x08010005;

// Both back ends write into this one list, so a single comparison checks the order between 3D and
// 2D as well as the calls themselves.
void Tell(const std::string& what) {
    g_told.push_back(what);
}

DrawState3DOps Recording3DOps() {
    DrawState3DOps ops{};
    ops.deviceExists = [] { return 1; };
    // Tell returns nothing, so the comma lets one return statement record the call and still give
    // the hook's int result, here 0 for success.
    ops.setTextureFilter = [](int m) { return Tell("3d filter " + std::to_string(m)), 0; };
    ops.onZEnableChange = [](int f) { return Tell("3d zenable " + std::to_string(f)), 0; };
    ops.onZWriteChange = [](int f) { return Tell("3d zwrite " + std::to_string(f)), 0; };
    ops.onZFuncChange = [](int f) { return Tell("3d zfunc " + std::to_string(f)), 0; };
    ops.updateDiffuseColorForBlend = [](int m, int p) {
        return Tell("3d blend " + std::to_string(m) + " " + std::to_string(p)), 0;
    };
    ops.updateDiffuseColorForBright = [] { return Tell("3d bright"), 0; };
    // The record's address differs from run to run, so the text only says whether a graph was
    // given.
    ops.setBlendGraph = [](void* r, int b, int g) {
        return Tell(std::string("3d blendgraph ") + (r ? "graph " : "none ") + std::to_string(b) + " " +
                    std::to_string(g)),
               0;
    };
    // This hook reports failure on purpose, unlike the other recording ones, so that a test can
    // see what happens to the clip area and to the 2D hook afterwards.
    ops.setViewportFromDrawArea = [](const Rect*) { return Tell("3d viewport"), -1; };
    return ops;
}

DrawStateScreenOps RecordingScreenOps() {
    DrawStateScreenOps ops{};
    ops.onZEnableChange2D = [](int f) { return Tell("2d zenable " + std::to_string(f)), 0; };
    ops.onZWriteChange2D = [](int f) { return Tell("2d zwrite " + std::to_string(f)), 0; };
    ops.onZFuncChange2D = [](int f) { return Tell("2d zfunc " + std::to_string(f)), 0; };
    ops.setBlendGraphRamp2D = [](void* r, int b, int g) {
        return Tell(std::string("2d ramp ") + (r ? "graph " : "none ") + std::to_string(b) + " " +
                    std::to_string(g)),
               0;
    };
    ops.setViewportFromDrawArea2D = [](const Rect* a) {
        return Tell("2d viewport " + std::to_string(a->left) + "," + std::to_string(a->top) + "," +
                    std::to_string(a->right) + "," + std::to_string(a->bottom)),
               0;
    };
    ops.gdiOutputMode = [] { return g_gdiOutput; };
    ops.softwareRenderMode = [] { return 0; };
    // The flag goes into its own variable and not into g_told, so the notification lists stay free
    // of it.
    ops.setNoDirect3DFlag = [](int f) { return g_noDirect3D = f, 0; };
    return ops;
}

class DrawSettingsTest : public ::testing::Test {
  protected:
    // The order matters: the fakes must stand before the reset, because the reset takes the clip
    // area from the screen size they report.
    void SetUp() override {
        g_told.clear();
        g_requestedBits = 32;
        g_gdiOutput = 0;
        g_noDirect3D = -1;
        ScreenHooks screen{};
        screen.GetScreenSizeAndDepth_NoLock = [](int* w, int* h, int* b) {
            // Each pointer is checked because callers may ask for some of the values only, as
            // ResetGivesTheDefaults does when it passes null for the height.
            if (w) *w = 640;
            if (h) *h = 480;
            if (b) *b = g_requestedBits;
            return 0;
        };
        RegisterScreenHooks(screen);
        DrawState3DOps d3d = Recording3DOps();
        DrawStateScreenOps s2d = RecordingScreenOps();
        // The size is written only for the good handle, 64 x 32; for any other the outputs stay
        // untouched and null says there is no graph.
        DrawStateGraphOps graphs{[](int handle, int* w, int* h) -> void* {
            if (handle != kGoodGraph) return nullptr;
            *w = 64;
            *h = 32;
            return &g_fakeGraphRecord;
        }};
        InstallDrawState3DOps(&d3d);
        InstallDrawStateScreenOps(&s2d);
        InstallDrawStateGraphOps(&graphs);
        SetDirect3DInUseFlag_NoLock(0);
        // The reset leaves the lock as it finds it, so a lock left by an earlier test has to be
        // released by hand. While it is set, the blend, sampling and clip setters do nothing.
        SetDrawTargetLockedFlag(0);
        ResetDrawSettings_NoLock(0);
        // Whatever the reset itself told the hooks is dropped, so each test's list starts with its
        // own first change.
        g_told.clear();
    }
    void TearDown() override {
        InstallDrawState3DOps(nullptr);
        InstallDrawStateScreenOps(nullptr);
        InstallDrawStateGraphOps(nullptr);
        SetDirect3DInUseFlag_NoLock(0);
        // The engine's own tables again, for the suites that run after this one.
        ForgetScreenHooks();
        ForgetGraphHooks();
        RegisterBuiltSubsystems();
    }
};

TEST_F(DrawSettingsTest, ResetGivesTheDefaults) {
    const DrawSettings& d = GetDrawSettings();
    EXPECT_EQ(d.drawTarget, -2);
    EXPECT_EQ(d.blendGraph, -1);
    EXPECT_EQ(d.drawColor, 0xFFFFFFu);
    EXPECT_EQ(d.zCompare, 4);
    EXPECT_FLOAT_EQ(d.draw2DZ, 0.2f);
    EXPECT_EQ(d.maskEnable, 1);
    EXPECT_EQ(d.useTextureGraphs, 1);
    EXPECT_EQ(d.createAlphaTest, 1);
    EXPECT_EQ(d.blendMode, 0);
    EXPECT_EQ(d.transColor, 0u);
    Rect area;
    // With the draw target at -2, the screen, the default clip area is the whole of the fake 640 x
    // 480 screen.
    GetDrawClipRect(&area);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 480);
    int mode = -1, param = -1;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(param, 0);
    EXPECT_EQ(GetCreateSurfaceGraphFlag(), 1);
    int w = 0, bits = 0;
    EXPECT_EQ(GetScreenSizeAndDepth(&w, nullptr, &bits), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(bits, 32);
}

TEST_F(DrawSettingsTest, ResetKeepsTheLockAndTheSettingsThatOutliveIt) {
    SetDefaultTransColor(1, 2, 3);
    SetTopLeftPixelTransColorFlag(1);
    SetUseDIBBitFieldsFlag(0);
    SetUseDirect3DForLines(0);
    EXPECT_EQ(SetMovieGraphAlphaFlag(1), 1);
    SetBlendModeAndParam(2, 100);
    // The lock comes last: set any earlier, it would make SetBlendModeAndParam do nothing, and the
    // reset of the blend mode below would prove nothing.
    SetDrawTargetLockedFlag(1);

    ResetDrawSettings_NoLock(1);  // a screen-mode change after the first start
    const GraphSystemSettings& g = GetGraphSystemSettings();
    EXPECT_EQ(GetDrawSettings().screenLocked, 1);
    // Red is the high byte: 1, 2, 3 pack into 0x010203.
    EXPECT_EQ(GetDrawSettings().transColor, 0x010203u);
    EXPECT_EQ(GetDrawSettings().blendMode, 0);
    EXPECT_EQ(g.topLeftPixelTransColor, 0);
    EXPECT_EQ(g.createDIB24Bit, 0);
    // The setting is stored the other way round: passing 0 to SetUseDirect3DForLines sets the
    // "off" field to 1.
    EXPECT_EQ(g.useDirect3DForLinesOff, 1);
    EXPECT_EQ(g.movieGraphAlpha, 1);

    SetDrawTargetLockedFlag(0);
    ResetDrawSettings_NoLock(0);  // the first start forgets the transparent colour
    EXPECT_EQ(GetDrawSettings().transColor, 0u);
}

TEST_F(DrawSettingsTest, ChangesAreToldTo3DThen2DAndRepeatsTellNobody) {
    // The 3D hooks for Z, filter and brightness are told only while this flag is set. Eight
    // entries follow from ten calls: two for each of the three Z changes, one each for filter and
    // colour, which have no 2D hook, and none for the three repeats.
    SetDirect3DInUseFlag_NoLock(1);
    SetZBufferEnable(1);
    SetZBufferEnable(1);
    SetZBufferWrite(1);
    SetZBufferCompare(8);
    SetDrawSamplingMode(1);
    SetDrawSamplingMode(1);
    SetDrawColorRGB(10, 20, 30);
    SetDrawColorRGB(10, 20, 30);
    EXPECT_EQ(g_told, (std::vector<std::string>{"3d zenable 1", "2d zenable 1", "3d zwrite 1", "2d zwrite 1",
                                                "3d zfunc 8", "2d zfunc 8", "3d filter 1", "3d bright"}));
}

TEST_F(DrawSettingsTest, WithoutDirect3DInUseOnlyThe2DHookAndTheBlendColourHear) {
    SetZBufferEnable(1);
    SetDrawSamplingMode(1);
    SetDrawColorRGB(1, 2, 3);
    SetBlendModeAndParam(1, 128);
    // No entry appears for culling in the list below, so the stored field is the only sign of this
    // change.
    SetBackFaceCulling(1);
    EXPECT_EQ(g_told, (std::vector<std::string>{"2d zenable 1", "3d blend 1 128"}));
    EXPECT_EQ(GetDrawSettings().cullBack, 1);
}

TEST_F(DrawSettingsTest, BlendParameterIsClampedButComparedAsGiven) {
    SetBlendModeAndParam(1, 300);
    int mode, param;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(param, 255);
    SetBlendModeAndParam(1, 300);  // 300 is not the stored 255: the setter runs again
    SetBlendModeAndParam(1, 255);  // now equal: nothing
    SetBlendModeAndParam(9, -4);   // any mode is stored
    // Either output may be null when the caller wants just the other.
    GetBlendModeAndParam(&mode, nullptr);
    EXPECT_EQ(mode, 9);
    EXPECT_EQ(GetDrawSettings().blendParam, 0);
    // Of the four calls three are told: 300 against the default, 300 again against the stored 255,
    // and mode 9 with -4 raised to 0. The hook gets the clamped value, not the one passed in.
    EXPECT_EQ(g_told, (std::vector<std::string>{"3d blend 1 255", "3d blend 1 255", "3d blend 9 0"}));
}

TEST_F(DrawSettingsTest, DrawColourComponentsAreClampedIntoTheirBytes) {
    struct Case {
        int r, g, b;
        // The first two colours show which byte each component lands in. The third shows the
        // clamping: -5 becomes 0, 128 stays 0x80 and 999 becomes 0xFF, giving 0x0080FF.
        uint32_t stored;
    } cases[] = {{255, 255, 0, 0xFFFF00}, {255, 0, 255, 0xFF00FF}, {-5, 128, 999, 0x0080FF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetDrawColorRGB(c.r, c.g, c.b);
        EXPECT_EQ(GetDrawSettings().drawColor, c.stored);
    }
    int r, g, b;
    GetDrawColorRGB(&r, &g, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 255);
    // The packed setter drops the top byte, so 0xAB123456 is stored as 0x123456.
    SetDrawColorPacked(0xAB123456);
    EXPECT_EQ(GetDrawSettings().drawColor, 0x123456u);
}

TEST_F(DrawSettingsTest, ClipAreaIsOrderedAndClampedToTheTarget) {
    struct Case {
        Rect given, stored;
        // The first rectangle has both axes reversed and gets its corners swapped; the second is
        // cut to the 640 x 480 target; the third has no width, which makes it empty although it is
        // 170 high.
        int empty;
    } cases[] = {
        {{100, 80, 20, 10}, {20, 10, 100, 80}, 0},
        {{-50, -50, 1000, 1000}, {0, 0, 640, 480}, 0},
        {{30, 30, 30, 200}, {30, 30, 30, 200}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.left);
        // Cleared for each case, so the size checked at the end counts this call alone. Direct3D
        // is not in use, so a non-empty area gives one entry, from the 2D hook.
        g_told.clear();
        EXPECT_EQ(SetDrawClipRect(c.given.left, c.given.top, c.given.right, c.given.bottom), 0);
        Rect area;
        GetDrawClipRect(&area);
        EXPECT_EQ(area.left, c.stored.left);
        EXPECT_EQ(area.top, c.stored.top);
        EXPECT_EQ(area.right, c.stored.right);
        EXPECT_EQ(area.bottom, c.stored.bottom);
        EXPECT_FLOAT_EQ(GetDrawSettings().drawAreaF[2], float(c.stored.right));
        EXPECT_EQ(GetDrawSettings().drawAreaEmpty, c.empty);
        // An empty area tells no back end.
        EXPECT_EQ(g_told.size(), c.empty ? 0u : 1u);
    }
}

TEST_F(DrawSettingsTest, ClipAreaOnAGraphTargetUsesItsSizeAndAnEmptySlotStoresNothing) {
    SetDirect3DInUseFlag_NoLock(1);
    // The target is written straight into the state, which leaves the clip area as it was until
    // the next SetDrawClipRect call measures it against the graph.
    MutableDrawSettings().drawTarget = kGoodGraph;
    SetDrawClipRect(-1, -1, 100, 100);
    Rect area;
    GetDrawClipRect(&area);
    EXPECT_EQ(area.right, 64);
    EXPECT_EQ(area.bottom, 32);
    // The 3D viewport failed (the fake says so): the area stands and 2D is still told.
    EXPECT_EQ(g_told, (std::vector<std::string>{"3d viewport", "2d viewport 0,0,64,32"}));

    MutableDrawSettings().drawTarget = kGoodGraph + 1;
    EXPECT_EQ(SetDrawClipRect(1, 1, 2, 2), 0);
    GetDrawClipRect(&area);
    // The call returned 0 although the handle has no graph, so the result does not show that
    // nothing was stored; only the area left from before does.
    EXPECT_EQ(area.right, 64);
}

TEST_F(DrawSettingsTest, WhileTheScreenIsLockedDrawStateSettersChangeNothing) {
    SetDrawTargetLockedFlag(1);
    // A refused call still returns 0, so a caller cannot tell it from one that took effect.
    EXPECT_EQ(SetBlendModeAndParam(2, 50), 0);
    EXPECT_EQ(SetDrawSamplingMode(1), 0);
    EXPECT_EQ(SelectBlendGraph(kGoodGraph, 1, 2), 0);
    EXPECT_EQ(SetDrawClipRect(1, 2, 3, 4), 0);
    // A reference to the live state, so the checks after the later setters see the new values
    // without fetching it again.
    const DrawSettings& d = GetDrawSettings();
    EXPECT_EQ(d.blendMode, 0);
    EXPECT_EQ(d.samplingMode, 0);
    EXPECT_EQ(d.blendGraph, -1);
    EXPECT_EQ(d.drawArea.right, 640);
    // The Z and colour setters do not look at the lock.
    SetZBufferEnable(1);
    SetDrawColorRGB(0, 0, 0);
    EXPECT_EQ(d.zEnable, 1);
    EXPECT_EQ(d.drawColor, 0u);
}

TEST_F(DrawSettingsTest, BlendGraphMustBeAValidGraphOrNone) {
    SetDirect3DInUseFlag_NoLock(1);
    // The handle is looked up before anything is stored: on failure the border keeps its old value
    // too, and neither back end is told.
    EXPECT_EQ(SelectBlendGraph(kGoodGraph + 1, 10, 20), -1);
    EXPECT_EQ(GetDrawSettings().blendGraph, -1);
    EXPECT_EQ(GetDrawSettings().blendGraphBorder, 0);
    // Both numbers are clamped to 0 to 255 before the hooks get them: 300 arrives as 255 and -3 as
    // 0.
    EXPECT_EQ(SelectBlendGraph(kGoodGraph, 300, -3), 0);
    EXPECT_EQ(GetDrawSettings().blendGraph, kGoodGraph);
    EXPECT_EQ(SelectBlendGraph(-1, 5, 6), 0);
    EXPECT_EQ(GetDrawSettings().blendGraph, -1);
    EXPECT_EQ(g_told, (std::vector<std::string>{"3d blendgraph graph 255 0", "2d ramp graph 255 0",
                                                "3d blendgraph none 5 6", "2d ramp none 5 6"}));
}

TEST_F(DrawSettingsTest, GraphOptionFlagsFollowTheOutputMode) {
    SetCreateSoftImageGraphFlag(0);
    EXPECT_EQ(GetCreateSoftImageGraphFlag(), 0);
    // Turning surface graphs off also turns the memory copy back on, overriding the 0 set just
    // before.
    SetCreateSurfaceGraphFlag(0);
    EXPECT_EQ(GetCreateSoftImageGraphFlag(), 1);
    EXPECT_EQ(GetCreateSurfaceGraphFlag(), 0);
    g_gdiOutput = 1;  // without DirectDraw every graph keeps its pixels in memory
    SetCreateSoftImageGraphFlag(0);
    EXPECT_EQ(GetCreateSoftImageGraphFlag(), 1);
    SetCreateSurfaceGraphFlag(1);
    EXPECT_EQ(GetCreateSoftImageGraphFlag(), 1);

    // Turning textures off before DirectDraw exists also turns the 3D back end off.
    SetUseTextureGraphs(0);
    EXPECT_EQ(g_noDirect3D, 1);
    EXPECT_EQ(IsUsingTextureGraphs(), 0);
    SetUseTextureGraphs(1);
    SetDirect3DInUseFlag_NoLock(1);
    EXPECT_EQ(IsUsingTextureGraphs(), 1);
}

TEST_F(DrawSettingsTest, TransparentColourKeepsLowBytesAndIsRefusedOnAnEightBitScreen) {
    // Components are masked here, not clamped as for the draw colour: 0x1FF keeps 0xFF, and 0x102
    // keeps 0x02 where clamping would give 0xFF.
    SetDefaultTransColor(0x1FF, 0, 0x102);
    int r, g, b;
    EXPECT_EQ(GetDefaultTransColor(&r, &g, &b), 0);
    EXPECT_EQ(GetDrawSettings().transColor, 0xFF0002u);
    // This getter needs all three pointers; a single null makes it fail, unlike the blend getter.
    EXPECT_EQ(GetDefaultTransColor(&r, nullptr, &b), -1);
    // On eight bits the setter silently keeps the old colour and the getter fails even with valid
    // pointers.
    g_requestedBits = 8;
    SetDefaultTransColor(1, 1, 1);
    EXPECT_EQ(GetDrawSettings().transColor, 0xFF0002u);
    EXPECT_EQ(GetDefaultTransColor(&r, &g, &b), -1);
}

TEST_F(DrawSettingsTest, ZBufferShapeBracketSwitchesAndRestoresTheState) {
    SetBlendModeAndParam(1, 77);
    SetZBufferCompare(4);
    SetDraw2DZ(0.5f);
    g_told.clear();
    BeginZBufferShapeDraw(1);
    const DrawSettings& d = GetDrawSettings();
    EXPECT_EQ(d.blendMode, 8);
    EXPECT_EQ(d.blendParam, 255);
    EXPECT_EQ(d.zWrite, 1);
    EXPECT_EQ(d.zCompare, 8);
    EXPECT_FLOAT_EQ(d.draw2DZ, 1.0f);
    EXPECT_EQ(EndZBufferShapeDraw(), 0);
    EXPECT_EQ(d.blendMode, 1);
    EXPECT_EQ(d.blendParam, 77);
    EXPECT_EQ(d.zWrite, 0);
    EXPECT_EQ(d.zCompare, 4);
    EXPECT_FLOAT_EQ(d.draw2DZ, 0.5f);
    // The end undoes the begin in reverse order, with the blend mode last. The 2D depth changes
    // and returns without telling any hook, and the Z changes reach only 2D because Direct3D is
    // not in use.
    EXPECT_EQ(g_told, (std::vector<std::string>{"3d blend 8 255", "2d zwrite 1", "2d zfunc 8", "2d zfunc 4",
                                                "2d zwrite 0", "3d blend 1 77"}));
}

TEST_F(DrawSettingsTest, TheWindowLayerReachesTheDrawStateThroughItsHooks) {
    RegisterGraphicsHooks();
    EXPECT_EQ(hook::GetDrawTarget_NoLock(), -2);
    hook::SetBlendModeAndParam_NoLock(2, 10);
    EXPECT_EQ(GetDrawSettings().blendMode, 2);
    // The right edge reaches past the screen and is cut from 700 to 640, which shows that the hook
    // goes through the same clamping as SetDrawClipRect.
    Rect asked{5, 6, 700, 7}, area{};
    hook::SetDrawClipRect_NoLock(&asked);
    hook::GetDrawClipRect_NoLock(&area);
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 7);
}

TEST(RectanglesTest, ClipEndsInsideTheClipAndNeverNegative) {
    const Rect clip{0, 0, 640, 480};
    struct Case {
        Rect in, out;
    } cases[] = {
        {{700, 10, 800, 20}, {640, 10, 640, 20}},   // right of the clip: empty on its right edge
        {{50, 60, 40, 70}, {50, 60, 50, 70}},       // right before left: right := left first
        {{-30, -40, -10, -20}, {0, 0, 0, 0}},       // above and left
        {{10, 20, 30, 40}, {10, 20, 30, 40}},       // inside: unchanged
        {{-5, 470, 650, 500}, {0, 470, 640, 480}},  // across the corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.left);
        // The routine clips in place, so it works on a copy and the table keeps its input.
        Rect r = c.in;
        EXPECT_EQ(ClipRectToRect(&r, &clip), 0);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    // Both axes are reversed; ordering gives (1, 2)-(9, 8), hence the width 8 and height 6 checked
    // below.
    Rect r{9, 8, 1, 2};
    OrderRectCorners(&r);
    int w, h;
    GetRectSize(&r, &w, nullptr);
    GetRectSize(&r, nullptr, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
}

}  // namespace
