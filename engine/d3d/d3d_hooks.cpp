// What the 3D back end installs in the layers below it: the draw settings' notifications, the
// screen's shut-down of the device at each mode change, its batch flush and end of scene, its
// release and re-acquire around a display rebuild, and the graph layer's texture operations.
#include "d3d/d3d_hooks.h"

#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "d3d/graph3d.h"
#include "graphics/image_bodies.h"
#include "graphics/draw_settings.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"
#include "screen/screen_state.h"
#include "platform/d3d/d3d.h"

namespace {

int DeviceExists() {
    return GetCurrentDirect3DDevice_NoLock() != nullptr;
}

int DiffuseForBlend(int, int) {
    return G_D3D_UpdateDiffuseColorForBlend();
}

// A blend graph reaches the device as its first piece's texture; a 2D graph cannot blend here.
int SetBlendGraph(void* graphRecord, int ratio, int border) {
    if (!graphRecord) return G_D3D_SetBlendTextureSurface(nullptr, 0, 0, ratio, border);
    const auto* g = static_cast<const GraphRecord*>(graphRecord);
    const d3d::Surface3DData* p = g->options[0] && g->tileCount > 0 ? GetSurface3DData(g->tiles[0]) : nullptr;
    const ImageBody* b = p ? GetImageBodyRecord(p->body) : nullptr;
    if (!b) return -1;
    return G_D3D_SetBlendTextureSurface(b->surface, b->width, b->height, ratio, border);
}

int FillBoxWhite(const Rect* box) {
    return G_D3D_FillBox(box->left, box->top, box->right, box->bottom,
                         screen::MakeScreenColorValue_NoLock(255, 255, 255));
}

int Flush() {
    return FlushVertexBatch3D_NoLock();
}

// While a mode change rebuilds the screen the device is down: there is no viewport to set, and
// the device takes the draw area again once it is back up.
int ViewportFromDrawArea(const Rect* area) {
    return GetCurrentDirect3DDevice_NoLock() ? G_D3D_SetViewportFromDrawArea(area) : 0;
}

}  // namespace

void PrepareDirect3DContext() {
    const screen::ScreenState& s = screen::Screen();
    if (s.gdiOutput || s.noDirect3D || s.softwareRender) return;
    plat::d3d::PrepareContext();
}

void RegisterDirect3DSubsystem() {
    DrawState3DOps ops{};
    ops.deviceExists = &DeviceExists;
    ops.setTextureFilter = &G_D3D_SetTextureFilter;
    ops.onZEnableChange = &G_D3D_OnZEnableChange;
    ops.onZWriteChange = &G_D3D_OnZWriteChange;
    ops.onZFuncChange = &G_D3D_OnZFuncChange;
    ops.updateDiffuseColorForBlend = &DiffuseForBlend;
    ops.updateDiffuseColorForBright = &G_D3D_UpdateDiffuseColorForBright;
    ops.setBlendGraph = &SetBlendGraph;
    ops.setViewportFromDrawArea = &ViewportFromDrawArea;
    ops.fillBoxWhite = &FillBoxWhite;
    InstallDrawState3DOps(&ops);

    screen::ScreenNeighbourOps n = screen::Neighbours();
    // Every mode change brings the device up where the output allows it; a program keeps the 2D
    // road with SetUseTextureGraphs(0) before start-up.
    n.initDirect3D = &G_D3D_Initialize;
    n.termDirect3D = &G_D3D_Terminate;
    n.flushVertexBatch = &Flush;
    n.endScene = &G_D3D_EndScene;
    n.releaseDirect3D = &G_D3D_ReleaseObject;
    n.reacquireDirect3D = &G_D3D_ReacquireObject;
    screen::SetScreenNeighbourOps(&n);
    RegisterGraph3DSubsystem();
}
