// The screen's links with graph management, both ways: the display object, render
// arrangement, formats, colour values, start-up and rebuild that graphs ask of the screen,
// and graph management's operations that the screen calls at its start, end and mode changes.
#include "screen/graph_link.h"

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_system.h"
#include "graphics/graph_table.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen/screen_masks.h"
#include "screen/screen_state.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_palette.h"

namespace screen {

namespace dd = plat::dd;

namespace {

ScreenColorSource ColorSource() {
    ScreenState& s = Screen();
    return ScreenColorSource{s.bits,
                             s.requestedBits,
                             s.softwareRender,
                             &s.colorFormat,
                             GetStdColorFormat(kMemImg565, 0, 0),
                             GetStdColorFormat(kMemImgXrgb, 0, 0),
                             ScreenPaletteEntries()};
}

}  // namespace

uint32_t MakeScreenColorValue_NoLock(int r, int g, int b) {
    return MakeScreenColorValueFrom(ColorSource(), r, g, b);
}

int SplitScreenColorValue_NoLock(uint32_t value, int* r, int* g, int* b) {
    if (!r || !g || !b) return -1;
    return SplitScreenColorValueFrom(ColorSource(), value, r, g, b);
}

namespace {

// The display rebuilt after a loss: output surfaces and every 2D body's storage released,
// the display object re-opened (or its mode applied again), and all made again.
int RebuildDisplay() {
    ScreenState& s = Screen();
    ReleaseMaskLayerStorage();
    ReleaseOutputSurfaces();
    ReleaseSurface2DImages();
    ReleaseScreenClipper();
    if (!GetGdiVisibleMode_NoLock()) {
        CloseDirectDrawObject();
        ReopenDirectDrawObject();
    } else {
        ReapplyDisplayMode();
        RecreateSurface2DImages();
        RecreateScreenClipper();
    }
    ReadScreenColorInfo();
    CreateOutputSurfaces();
    if (s.bits == 8) RestoreScreenPalette();
    ReopenMaskLayer();
    return 0;
}

// Through the screen lock records, so a screen locked for a graph call holds drawing like any
// other screen lock and a second lock hands out the same memory.
int LockScreen(int id, int* pitch, void** pixels, const ColorFormat** format) {
    const int result = LockScreenMemory(id, pitch, pixels, nullptr);
    if (result != -1 && format) {
        const ScreenState& s = Screen();
        *format = !ScreensAreMemImgs() ? GetScreenColorFormat_NoLock()
                  : id == kScreenFront ? s.primaryImg.format
                                       : s.backImg.format;
    }
    return result;
}

int UnlockScreen(int id) {
    return UnlockScreenMemory(id);
}

int ClearDrawTarget2D() {
    int target = GetDrawSettings().drawTarget;
    if (target >= -4 && target <= -2) {
        dd::Surface* surface = ScreenSurfaceForId(target);
        return surface ? dd::BltColorFill(surface, nullptr, BackgroundScreenValue()) : -1;
    }
    return FillGraphWithColor_NoLock(target, 0, 0, 0, 0);
}

int DeleteAllGraphs() {
    return DeleteAllGraphHandles_NoLock(0);
}

}  // namespace

void LinkGraphs() {
    GraphScreenOps ops{};
    ops.directDrawObject = [] { return Screen().object; };
    ops.gdiOutput = [] { return Screen().gdiOutput; };
    ops.softwareRender = &GetSoftRenderFlag_NoLock;
    ops.displayBits = [] { return Screen().bits; };
    ops.screenWidth = &ScreenWidth;
    ops.screenColorFormat = &GetScreenColorFormat_NoLock;
    ops.surface2DColorFormat = [](ColorFormat* format) { return GetSurface2DColorFormat(format, 0); };
    ops.makeScreenColorValue = &MakeScreenColorValue_NoLock;
    ops.splitScreenColorValue = &SplitScreenColorValue_NoLock;
    ops.initDirectDrawScreen = &InitDirectDrawScreen;
    ops.termDirectDrawScreen = &TermDirectDrawScreen;
    ops.applyHardwareRenderFlag = &ApplyHardwareRenderFlag;
    ops.restoreLostScreenSurfaces = &RestoreLostScreenSurfaces;
    ops.rebuildDisplay = &RebuildDisplay;
    ops.flipOutputScreen = &FlipOutputScreen_NoLock;
    ops.lockScreen = &LockScreen;
    ops.unlockScreen = &UnlockScreen;
    ops.clearDrawTarget2D = &ClearDrawTarget2D;
    ops.resetScreenMasks = &ResetScreenMasks;
    InstallGraphScreenOps(&ops);

    GraphHooks masks{};
    masks.GetMaskEnable_NoLock = &GetMaskEnable_NoLock;
    masks.SetMaskEnable_NoLock = &SetMaskEnable_NoLock;
    RegisterGraphHooks(masks);

    ScreenNeighbourOps n = Neighbours();
    n.deleteAllGraphs = &DeleteAllGraphs;
    n.initGraphManage = &InitGraphManage;
    n.termGraphManage = &TermGraphManage;
    n.deleteAllSurfaces2D = &DeleteAllSurfaces2D;
    n.releaseSurface2DImages = &ReleaseSurface2DImages_NoLock;
    n.recreateSurface2DImages = &RecreateSurface2DImages_NoLock;
    n.createScreenPalette = &CreateScreenPalette;
    SetScreenNeighbourOps(&n);

    // The screen's table for the draw settings, with the 2D back end's blend-graph ramp, the one
    // 2D hook that keeps state (Z states and the viewport mean nothing to 2D drawing).
    DrawStateScreenOps drawOps{};
    drawOps.setBlendGraphRamp2D = &SetBlendGraphRamp2D;
    drawOps.gdiOutputMode = [] { return Screen().gdiOutput; };
    drawOps.softwareRenderMode = [] { return Screen().softwareRender; };
    drawOps.setNoDirect3DFlag = &SetNoDirect3DFlag_NoLock;
    InstallDrawStateScreenOps(&drawOps);
}

}  // namespace screen
