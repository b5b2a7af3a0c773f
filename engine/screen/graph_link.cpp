// The screen's links with graph management, both ways: the display object, render
// arrangement, formats, colour values, start-up and rebuild that graphs ask of the screen,
// and graph management's operations that the screen calls at its start, end and mode changes.
#include "screen/graph_link.h"

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_system.h"
#include "app/main_window.h"
#include "graphics/graph_table.h"
#include "graphics/image_bodies.h"
#include "graphics/mem_img.h"
#include "graphics/surfaces_2d.h"
#include "image/color_format.h"
#include "screen/screen.h"
#include "screen/screen_locks.h"
#include "screen/screen_masks.h"
#include "screen/soft_blit_bridge.h"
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
    CallSlot(Neighbours().releaseDirect3D, 0);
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
    CallSlot(Neighbours().reacquireDirect3D, 0);
    return 0;
}

// Through the screen lock records, so a screen locked for a graph call holds drawing like any
// other screen lock and a second lock hands out the same memory. What the 3D device still holds
// in its batch reaches the screen first.
int LockScreen(int id, int* pitch, void** pixels, const ColorFormat** format) {
    CallSlot(Neighbours().flushVertexBatch, 0);
    CallSlot(Neighbours().endScene, 0);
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

constexpr uint32_t kFarthestDepth = 0xFFFF;

// The whole draw target in the background colour and its depths at the farthest value, so a
// frame's 3D drawing starts from nothing in front of it.
int ClearDrawTarget2D() {
    const int target = GetDrawSettings().drawTarget;
    if (ScreensAreMemImgs()) {
        const Target2D t = CurrentTarget2D();
        if (!t.image) return -1;
        FillMemImgWithBackground(t.image);
        if (t.zImage) FillMemImgRect(t.zImage, nullptr, kFarthestDepth);
        return 0;
    }
    if (!Screen().gdiOutput && !Screen().object) return -1;
    const ScreenState& s = Screen();
    const plat::Rect whole{0, 0, ScreenWidth(), ScreenHeight()};
    if (target == kScreenFront || target == kScreenBack) {
        dd::Surface* surface = ScreenSurfaceForId(target);
        if (!surface) return -1;
        plat::Rect area = whole;
        if (target == kScreenFront && IsWindowedMode_NoLock()) {
            Rect front{};
            GetFrontRectOnPrimary(&front);
            area = plat::Rect{front.left, front.top, front.right, front.bottom};
        }
        dd::BltColorFill(surface, &area, BackgroundScreenValue());
        if (s.zSurface) dd::BltDepthFill(s.zSurface, &whole, kFarthestDepth);
        return 0;
    }
    GraphRecord* graph = GetGraphRecord_NoLock(target);
    if (!graph) return -1;
    if (graph->options[0]) return 0;  // a texture graph belongs to the 3D device
    Surface2DRecord* tile = graph->tileCount > 0 ? GetSurface2DRecord(graph->tiles[0]) : nullptr;
    ImageBody* body = tile ? GetImageBodyRecord(tile->body) : nullptr;
    if (!body) return -1;
    // The graph's own pixels, of a body it may share with others.
    const Rect own{tile->xInBody, tile->yInBody, tile->xInBody + tile->width, tile->yInBody + tile->height};
    const Rect* area = PieceAreaInBody(tile->body, own);
    if (body->memImgForm) {
        // A plain fill, as the software screens get: a clear neither blends nor keeps to the
        // draw area.
        if (MemImgHasPixels(&body->zImage)) FillMemImgRect(&body->zImage, area, kFarthestDepth);
        MEMIMG view{};
        if (MEMIMG* image = TileMemImg(tile, body, &view)) FillMemImgWithBackground(image);
        return 0;
    }
    const plat::Rect place =
        area ? plat::Rect{area->left, area->top, area->right, area->bottom} : plat::Rect{};
    if (body->zSurface) dd::BltDepthFill(body->zSurface, area ? &place : nullptr, kFarthestDepth);
    if (body->surface) dd::BltColorFill(body->surface, area ? &place : nullptr, BackgroundScreenValue());
    return 0;
}

int DeleteAllGraphs() {
    return DeleteAllGraphHandles_NoLock(0);
}

}  // namespace

void LinkGraphs() {
    GraphScreenOps ops{};
    ops.directDrawObject = [] { return Screen().object; };
    ops.outputExists = [] { return int(ScreenOutputExists()); };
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
    ops.presentWholeFront = [] {
        const Rect whole{0, 0, ScreenWidth(), ScreenHeight()};
        return PresentPrimaryMemImgRect(&whole);
    };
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
