// What the 3D back end installs in the layers below it: the draw settings' notifications and
// the screen's batch flush, end of scene and shut-down. Start-up of the device by a mode change
// is not installed: until graphs become textures, the engine draws in 2D and programs start the
// device themselves.
#include "d3d/d3d_hooks.h"

#include "d3d/d3d_primitives.h"
#include "d3d/direct3d.h"
#include "graphics/draw_settings.h"
#include "screen/screen.h"
#include "screen/screen_neighbours.h"

namespace {

int DeviceExists() {
    return GetCurrentDirect3DDevice_NoLock() != nullptr;
}

int DiffuseForBlend(int, int) {
    return G_D3D_UpdateDiffuseColorForBlend();
}

// A blend graph needs its texture, which graphs do not have yet: only clearing reaches the
// device.
int SetBlendGraph(void* graphRecord, int ratio, int border) {
    if (graphRecord) return -1;
    return G_D3D_SetBlendTextureSurface(nullptr, 0, 0, ratio, border);
}

int FillBoxWhite(const Rect* box) {
    return G_D3D_FillBox(box->left, box->top, box->right, box->bottom,
                         screen::MakeScreenColorValue_NoLock(255, 255, 255));
}

int Flush() {
    return FlushVertexBatch3D_NoLock();
}

}  // namespace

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
    ops.setViewportFromDrawArea = &G_D3D_SetViewportFromDrawArea;
    ops.fillBoxWhite = &FillBoxWhite;
    InstallDrawState3DOps(&ops);

    screen::ScreenNeighbourOps n = screen::Neighbours();
    n.termDirect3D = &G_D3D_Terminate;
    n.flushVertexBatch = &Flush;
    n.endScene = &G_D3D_EndScene;
    screen::SetScreenNeighbourOps(&n);
}
