// The graphics subsystem's part in the window layer's graph hooks: the draw settings, the
// graph table, graphics start-up and shut-down, and the restore after a display loss.
#include "graphics/graphics_hooks.h"

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_from_image.h"
#include "graphics/graph_system.h"
#include "graphics/graph_table.h"
#include "graphics/surfaces_2d.h"

namespace {

// The window layer hands a rectangle; the body takes its four edges.
int SetDrawClipRectFromRect(const Rect* rect) {
    if (!rect) return -1;
    return SetDrawClipRect_NoLock(rect->left, rect->top, rect->right, rect->bottom);
}

int DeleteGraphWithoutLog(int graph) {
    return DeleteGraphHandle_NoLock(graph, 0);
}

int SetRestoreHandlerFromPointer(void* handler) {
    return SetGraphRestoreHandler(reinterpret_cast<GraphRestoreHandler>(handler));
}

// The draw settings find graphs by handle through this.
void* FindGraphForDrawSettings(int handle, int* width, int* height) {
    GraphRecord* g = GetGraphRecord_NoLock(handle);
    if (g) {
        if (width) *width = g->width;
        if (height) *height = g->height;
    }
    return g;
}

}  // namespace

void FillGraphicsHooks(GraphHooks& hooks) {
    hooks.GetDrawTarget_NoLock = &GetDrawTarget_NoLock;
    hooks.SetDrawTargetRect_NoLock = &SetDrawTargetRect_NoLock;
    hooks.GetDrawClipRect_NoLock = &GetDrawClipRect_NoLock;
    hooks.SetDrawClipRect_NoLock = &SetDrawClipRectFromRect;
    hooks.SetCreateGraphDrawValidFlag_NoLock = &SetCreateGraphDrawValidFlag_NoLock;
    hooks.SetBlendModeAndParam_NoLock = &SetBlendModeAndParam_NoLock;
    hooks.InitGraphSystem = &InitGraphSystem;
    hooks.TermGraphSystem = &TermGraphSystem;
    hooks.RestoreGraphSystem_NoLock = &RestoreGraphSystem_NoLock;
    hooks.RestoreAllGraphSurfaces_NoLock = &RestoreAllGraphSurfaces_NoLock;
    hooks.RestoreAllSurfaces2D = &RestoreAllSurfaces2D;
    hooks.SetGraphRestoreHandler = &SetRestoreHandlerFromPointer;
    hooks.IsGraphRestoreHandlerSet_NoLock = &IsGraphRestoreHandlerSet_NoLock;
    hooks.TakeOwedGraphRestoreHandler_NoLock = &TakeOwedGraphRestoreHandler_NoLock;
    hooks.CreateEmptyGraph_NoLock = &CreateEmptyGraph_NoLock;
    hooks.CreateGraphFromGraphImageDefault_NoLock = &CreateGraphFromGraphImageDefault_NoLock;
    hooks.DeleteGraphHandle_NoLock = &DeleteGraphWithoutLog;
    static const DrawStateGraphOps graphOps{&FindGraphForDrawSettings};
    InstallDrawStateGraphOps(&graphOps);
}

void RegisterGraphicsHooks() {
    GraphHooks hooks{};
    FillGraphicsHooks(hooks);
    RegisterGraphHooks(hooks);
}
