// The screen's operations for the window layer and start-up: its own table, and the graph
// table's slots that belong to the screen (starting and ending it with graphics, the render
// arrangement, the no-Direct3D flag) until graph management fills the rest of that table.
#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "screen/screen.h"
#include "screen/screen_hooks.h"

namespace screen {

namespace {

// The depth asked for, not the display's: it is the depth of the screen's memory images and of
// every graph made for them, whatever depth the desktop runs at.
int GetScreenSizeAndDepth_NoLock(int* width, int* height, int* bits) {
    QueryScreenSize_NoLock(width, height);
    if (bits) *bits = QueryColorBitDepth_NoLock();
    return 0;
}

// Graphics start-up as far as the screen goes: a screen that reaches only the fallback mode
// counts as failed, and software rendering with GDI output is tried once more.
int StartScreenWithGraphics(QvWindow*) {
    if (InitDirectDrawScreen() == 0) return 0;
    ApplyHardwareRenderFlag(0);
    return InitDirectDrawScreen() == 0 ? 0 : -1;
}

int EndScreenWithGraphics() {
    return TermDirectDrawScreen();
}

}  // namespace

void FillScreenHooks(ScreenHooks& hooks) {
    hooks.GetMainColorBits_NoLock = &GetMainColorBits_NoLock;
    hooks.SetTempPrimaryFlag_NoLock = &SetTempPrimaryFlag_NoLock;
    hooks.GetTempPrimaryFlag_NoLock = &GetTempPrimaryFlag_NoLock;
    hooks.GetFrontBufferPlacement_NoLock = &GetFrontBufferPlacement_NoLock;
    hooks.SetFlipVBlankWait_NoLock = &SetFlipVBlankWait_NoLock;
    hooks.GetFlipVBlankWait_NoLock = &GetFlipVBlankWait_NoLock;
    hooks.DefaultFlipVBlankWait_NoLock = &DefaultFlipVBlankWait_NoLock;
    hooks.GetGdiVisibleMode_NoLock = &GetGdiVisibleMode_NoLock;
    hooks.SetGdiVisibleMode_NoLock = &SetGdiVisibleMode_NoLock;
    hooks.GetDisplayModeChanged_NoLock = &GetDisplayModeChanged_NoLock;
    hooks.CheckScreenSurfacesLost_NoLock = &CheckScreenSurfacesLost_NoLock;
    hooks.GetDirectDrawObject_NoLock = [] { return static_cast<void*>(GetDirectDrawObject_NoLock()); };
    hooks.ReadScreenColorInfo = &ReadScreenColorInfo;
    hooks.QueryScreenSize_NoLock = &QueryScreenSize_NoLock;
    hooks.GetScreenSizeAndDepth_NoLock = &GetScreenSizeAndDepth_NoLock;
    hooks.ApplyScreenMode = &ApplyScreenMode;
    hooks.PauseBeforeWindowModeChange_NoLock = &PauseBeforeWindowModeChange_NoLock;
    hooks.ForgetModeChangePause_NoLock = &ForgetModeChangePause_NoLock;
    hooks.ChangeScreenMode_NoLock = &ChangeScreenMode_NoLock;
    hooks.CopyBackToFront_NoLock = &CopyBackToFront_NoLock;
    hooks.TempPrimaryTimerProc = &TempPrimaryTimerProc;
}

void FillScreenGraphHooks(GraphHooks& hooks) {
    hooks.InitGraphSystem = &StartScreenWithGraphics;
    hooks.TermGraphSystem = &EndScreenWithGraphics;
    hooks.ApplyHardwareRenderFlag = &ApplyHardwareRenderFlag;
    hooks.GetNoDirect3DFlag_NoLock = &GetNoDirect3DFlag_NoLock;
}

void RegisterScreenSubsystem() {
    ScreenHooks screenHooks{};
    FillScreenHooks(screenHooks);
    RegisterScreenHooks(screenHooks);
    // The draw settings ask the screen for its arrangement.
    DrawStateScreenOps drawOps{};
    drawOps.gdiOutputMode = [] { return Screen().gdiOutput; };
    drawOps.softwareRenderMode = [] { return Screen().softwareRender; };
    drawOps.setNoDirect3DFlag = &SetNoDirect3DFlag_NoLock;
    InstallDrawStateScreenOps(&drawOps);
}

}  // namespace screen
