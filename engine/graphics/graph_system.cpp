// Graphics start-up, shut-down and restore. Start-up runs the screen (which calls graph
// management back) with one retry in software rendering; graph management clears the tables
// and the draw state and sets their defaults; the restore rebuilds the display through the
// screen and hands every graph to the restore handler.
#include "graphics/graph_system.h"

#include <cstring>
#include <utility>

#include "app/message_loop.h"
#include "app/subsystem_hooks.h"
#include "base/log.h"
#include "base/stream.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graph_screen_ops.h"
#include "graphics/graph_table.h"
#include "graphics/graph_texture_ops.h"
#include "graphics/image_bodies.h"
#include "graphics/surfaces_2d.h"
#include "image/graph_image.h"

namespace {

GraphRestoreHandler g_restoreHandler = &DefaultGraphRestoreHandler;
// The program's handler waits for the end of the restore that marked the graphs: it runs where
// the engine's state is whole and the lock may be let go.
bool g_programHandlerOwed = false;

// Frees every graph, tile and body left in the tables.
void DeleteEverything() {
    for (int slot = GraphHighWater() - 1; slot >= 0; --slot)
        if (GraphRecord* g = GraphInSlot(slot)) DeleteGraphHandle_NoLock(g->handle, 0);
    DeleteAllSurfaces2D();
}

// The images of the previous graph the default handler refilled, kept for the next graph of
// the same file.
struct HeldPictures {
    GraphImage image{};
    GraphImage alpha{};
    bool held = false;
    bool hasAlpha = false;
    char fileName[kGraphFileNameBytes] = {};
    char directory[kGraphDirectoryBytes] = {};
    int mirror = 0;
    void Free() {
        if (held) FreeGraphImage_NoLock(&image);
        if (hasAlpha) FreeGraphImage_NoLock(&alpha);
        held = hasAlpha = false;
    }
    bool Matches(const GraphRecord* g) const {
        return held && mirror == g->mirror && strcmp(fileName, g->fileName) == 0 &&
               strcmp(directory, g->directory) == 0;
    }
};

}  // namespace

int SetGraphRestoreHandler(GraphRestoreHandler handler) {
    g_restoreHandler = handler ? handler : &DefaultGraphRestoreHandler;
    return 0;
}

int IsGraphRestoreHandlerSet_NoLock() {
    return g_restoreHandler != nullptr;
}

int InitGraphSystem(QvWindow*) {
    const GraphScreenOps& ops = ScreenOps();
    if (!ops.initDirectDrawScreen) return -1;
    if (ops.initDirectDrawScreen() != 0) {
        if (ScreenSoftwareRender()) AbortLibrary("DirectDraw の初期化に失敗しました");
        WriteLogText("ソフトウエアレンダリングモードに変更します\n");
        if (ops.applyHardwareRenderFlag) ops.applyHardwareRenderFlag(0);
        if (ops.initDirectDrawScreen() != 0) AbortLibrary("DirectDraw の初期化に失敗しました");
    }
    SetGraphSystemUpFlag(1);
    return 0;
}

int TermGraphSystem() {
    const GraphScreenOps& ops = ScreenOps();
    if (ops.termDirectDrawScreen) ops.termDirectDrawScreen();
    TermGraphManage();
    SetGraphSystemUpFlag(0);
    return 0;
}

int InitGraphManage() {
    if (GetGraphSystemUpFlag() == 1) return 0;
    WriteLogText("グラフィック管理系の初期化を行います\n");
    IncreaseLogIndent_NoLock();
    // Whatever an earlier run left is freed before the tables start empty; the lock flag and
    // the handler are kept over the clearing.
    int screenLocked = GetDrawSettings().screenLocked;
    SetDrawTargetLockedFlag(0);
    DeleteEverything();
    if (ScreenOps().resetScreenMasks) ScreenOps().resetScreenMasks();
    SetDrawTargetLockedFlag(screenLocked);
    ResetDrawSettings_NoLock(0);
    DrawSettings& ds = MutableDrawSettings();
    ds.useTextureGraphs = 1;
    ds.createAlphaTest = 1;
    SetGraphSystemUpFlag(1);
    DeleteAllSurfaces2DIfReady();
    // Graphs become textures when the 3D device came up with the screen.
    if (TextureDeviceUp()) {
        if (TextureOps().deleteAll) TextureOps().deleteAll();
        SetDirect3DInUseFlag_NoLock(1);
        WriteLogText("３Ｄグラフィック描画機能を使用します\n");
    } else {
        SetDirect3DInUseFlag_NoLock(0);
        WriteLogText("３Ｄグラフィック描画機能は使用しません\n");
    }
    ds.createColorBitDepth = 0;
    ds.drawTarget = -2;
    if (hook::SetDrawTarget_NoLock(-4) != 0) {
        ds.drawTarget = -4;
        int w = 0, h = 0;
        GetGraphWidthHeight_NoLock(-4, &w, &h);
        SetDrawClipRect_NoLock(0, 0, w, h);
    }
    SetDrawTargetLockedFlag(0);
    hook::StartFontSystem_NoLock();
    DecreaseLogIndent_NoLock();
    WriteLogText("グラフィック管理系の初期化は正常に終了しました\n");
    return 0;
}

int TermGraphManage() {
    if (GetGraphSystemUpFlag() == 0) return 0;
    // Fonts hold graphs and surfaces of their own: they go first.
    hook::DeleteAllFontsWithDefault();
    if (ScreenOps().resetScreenMasks) ScreenOps().resetScreenMasks();
    DeleteAllGraphHandles_NoLock(0);
    SetGraphSystemUpFlag(0);
    g_programHandlerOwed = false;
    WriteLogText("グラフィック管理系の終了処理は正常に終了しました\n");
    return 0;
}

int RunGraphRestoreHandler_NoLock() {
    int seen = 0, count = GetGraphCount_NoLock();
    for (int slot = 0; slot < GraphHighWater() && seen < count; ++slot)
        if (GraphRecord* g = GraphInSlot(slot)) {
            g->reload = 1;
            ++seen;
        }
    if (g_restoreHandler == &DefaultGraphRestoreHandler)
        DefaultGraphRestoreHandler();
    else
        g_programHandlerOwed = true;
    return 0;
}

GraphRestoreHandler TakeOwedGraphRestoreHandler_NoLock() {
    if (!std::exchange(g_programHandlerOwed, false)) return nullptr;
    if (g_restoreHandler != &DefaultGraphRestoreHandler) return g_restoreHandler;
    DefaultGraphRestoreHandler();
    return nullptr;
}

void RunOwedGraphRestoreHandler() {
    if (GraphRestoreHandler handler = TakeOwedGraphRestoreHandler_NoLock()) {
        ProgramCallbackOutsideLock outside;
        handler();
    }
}

int RestoreGraphSystem_NoLock() {
    IncreaseLogIndent_NoLock();
    const GraphScreenOps& ops = ScreenOps();
    hook::TermInputSystem();
    if (ops.rebuildDisplay) ops.rebuildDisplay();
    ClearDrawTargetAndPresent();
    if (ops.flipOutputScreen) ops.flipOutputScreen();
    RunGraphRestoreHandler_NoLock();
    hook::RecreateAllFontHandles();
    hook::RestoreMovieSurfaces();
    DecreaseLogIndent_NoLock();
    return 0;
}

void DefaultGraphRestoreHandler() {
    WriteLogText("グラフィックを復帰します\n");
    char startDir[1024] = {};
    FileAccessGetDir(startDir);
    HeldPictures held;
    for (int slot = 0; slot < GraphHighWater(); ++slot) {
        GraphRecord* g = GraphInSlot(slot);
        if (!g || !g->reload || !g->fileName[0]) continue;
        g->reload = 0;
        if (strlen(g->directory) > 128 || strlen(g->fileName) > 64) continue;
        if (!held.Matches(g)) {
            held.Free();
            FileAccessSetDir(g->directory);
            int r = LoadGraphImageAndAlpha_NoLock(g->fileName, nullptr, 0, 0, nullptr, 0, 0, &held.image,
                                                  &held.alpha, g->mirror);
            if (r == -1) continue;
            held.held = true;
            held.hasAlpha = r == 0;
            memcpy(held.fileName, g->fileName, sizeof held.fileName);
            memcpy(held.directory, g->directory, sizeof held.directory);
            held.mirror = g->mirror;
        }
        // The transfer records the source again; the name must outlive the record's field.
        char name[kGraphFileNameBytes];
        memcpy(name, g->fileName, sizeof name);
        ImageSource src{
            nullptr, nullptr, nullptr, name, 0, &held.image, held.hasAlpha ? &held.alpha : nullptr};
        BltImagePointToGraph_NoLock(src, g->sourceX, g->sourceY, g->handle, g->mirror);
    }
    held.Free();
    FileAccessSetDir(startDir);
}
