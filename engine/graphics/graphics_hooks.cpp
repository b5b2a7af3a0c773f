// The graphics subsystem's part in the window layer's graph hooks: the slots of what is built
// here. Slots of graph tables, restore and start-up stay empty until those are built.
#include "graphics/graphics_hooks.h"

#include "app/subsystem_hooks.h"
#include "graphics/draw_settings.h"

namespace {

// The window layer hands a rectangle; the body takes its four edges.
int SetDrawClipRectFromRect(const Rect* rect) {
    if (!rect) return -1;
    return SetDrawClipRect_NoLock(rect->left, rect->top, rect->right, rect->bottom);
}

}  // namespace

void FillGraphicsHooks(GraphHooks& hooks) {
    hooks.GetDrawTarget_NoLock = &GetDrawTarget_NoLock;
    hooks.SetDrawTargetRect_NoLock = &SetDrawTargetRect_NoLock;
    hooks.GetDrawClipRect_NoLock = &GetDrawClipRect_NoLock;
    hooks.SetDrawClipRect_NoLock = &SetDrawClipRectFromRect;
    hooks.SetCreateGraphDrawValidFlag_NoLock = &SetCreateGraphDrawValidFlag_NoLock;
    hooks.SetBlendModeAndParam_NoLock = &SetBlendModeAndParam_NoLock;
}

void RegisterGraphicsHooks() {
    GraphHooks hooks{};
    FillGraphicsHooks(hooks);
    RegisterGraphHooks(hooks);
}
