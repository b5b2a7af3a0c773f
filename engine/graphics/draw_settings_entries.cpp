// Public entries of the draw state: each takes the library lock around its body. The Alt
// entries are second names with their partners' behaviour.
#include "QvLib.h"
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "graphics/draw_settings.h"

// Public calls on the draw state run here as thin locked wrappers: each hands its arguments
// unchanged to one body and returns that body's result, so range checks and change detection
// belong to the bodies. The lambdas capture by reference, which holds because the body finishes
// before the entry returns. Setters and getters share one record, and the lock keeps a reader from
// meeting a half-made change. Code that already runs under the lock calls the _NoLock bodies
// directly. Two entries at the end go through window-layer hooks instead, since other modules own
// what they ask for.
int SetDrawSamplingMode(int mode) {
    return LockedCall([&] { return SetDrawSamplingMode_NoLock(mode); });
}
// Mode and parameter travel in one call, so no other thread using these entries can see a new mode
// with the old parameter.
int SetBlendModeAndParam(int mode, int param) {
    return LockedCall([&] { return SetBlendModeAndParam_NoLock(mode, param); });
}
// A graph of -1 stands for no blend graph, the same value the record holds when none is selected.
int SelectBlendGraph(int graph, int border, int range) {
    return LockedCall([&] { return SelectBlendGraph_NoLock(graph, border, range); });
}
int SetDrawColorRGB(int red, int green, int blue) {
    return LockedCall([&] { return SetDrawColorRGB_NoLock(red, green, blue); });
}
// Right and bottom are exclusive: 0, 0, 640, 480 covers columns 0 to 639 and rows 0 to 479.
int SetDrawClipRect(int left, int top, int right, int bottom) {
    return LockedCall([&] { return SetDrawClipRect_NoLock(left, top, right, bottom); });
}
int SetUseTextureGraphs(int flag) {
    return LockedCall([&] { return SetUseTextureGraphs_NoLock(flag); });
}
int SetDefaultTransColor(int red, int green, int blue) {
    return LockedCall([&] { return SetDefaultTransColor_NoLock(red, green, blue); });
}
int SetZBufferEnable(int flag) {
    return LockedCall([&] { return SetZBufferEnable_NoLock(flag); });
}
int SetZBufferWrite(int flag) {
    return LockedCall([&] { return SetZBufferWrite_NoLock(flag); });
}
// The compare values are those of the record's zCompare: 4 passes less-or-equal, 8 passes
// everything.
int SetZBufferCompare(int compare) {
    return LockedCall([&] { return SetZBufferCompare_NoLock(compare); });
}
int SetBackFaceCulling(int flag) {
    return LockedCall([&] { return SetBackFaceCulling_NoLock(flag); });
}
// This setting is cleared with the graph-management state, so a program that relies on it has to
// set it again after that state is restarted.
int SetTopLeftPixelTransColorFlag(int flag) {
    return LockedCall([&] { return SetTopLeftPixelTransColorFlag_NoLock(flag); });
}
int SetCreateGraphAlphaFlag(int flag) {
    return LockedCall([&] { return SetCreateGraphAlphaFlag_NoLock(flag); });
}
int SetCreateGraphAlphaFlagAlt(int flag) {
    return LockedCall([&] { return SetCreateGraphAlphaFlag_NoLock(flag); });
}
int SetCreateGraphAlphaTestFlag(int flag) {
    return LockedCall([&] { return SetCreateGraphAlphaTestFlag_NoLock(flag); });
}
int SetCreateGraphAlphaTestFlagAlt(int flag) {
    return LockedCall([&] { return SetCreateGraphAlphaTestFlag_NoLock(flag); });
}
int SetCreateGraphDrawValidFlag(int flag) {
    return LockedCall([&] { return SetCreateGraphDrawValidFlag_NoLock(flag); });
}
int SetCreateGraphDrawValidFlagAlt(int flag) {
    return LockedCall([&] { return SetCreateGraphDrawValidFlag_NoLock(flag); });
}
int SetCreateDrawValidGraphAlphaFlag(int flag) {
    return LockedCall([&] { return SetCreateDrawValidGraphAlphaFlag_NoLock(flag); });
}
int SetUseBlendParamInNoBlend(int flag) {
    return LockedCall([&] { return SetUseBlendParamInNoBlend_NoLock(flag); });
}
int SetCreateSoftImageGraphFlag(int flag) {
    return LockedCall([&] { return SetCreateSoftImageGraphFlag_NoLock(flag); });
}
int SetCreateBlendGraphFlag(int flag) {
    return LockedCall([&] { return SetCreateBlendGraphFlag_NoLock(flag); });
}
int SetCreateSurfaceGraphFlag(int flag) {
    return LockedCall([&] { return SetCreateSurfaceGraphFlag_NoLock(flag); });
}
// Unlike the record's own creation options, this setting lives outside the record and is not
// touched by a reset.
int SetMovieGraphAlphaFlag(int flag) {
    return LockedCall([&] { return SetMovieGraphAlphaFlag_NoLock(flag); });
}
// A depth of 0 means that new graphs follow the screen's requested depth.
int SetNewGraphColorDepth(int bits) {
    return LockedCall([&] { return SetNewGraphColorDepth_NoLock(bits); });
}
int SetNewGraphColorDepthAlt(int bits) {
    return LockedCall([&] { return SetNewGraphColorDepth_NoLock(bits); });
}
int SetImageTransferFlag(int mode) {
    return LockedCall([&] { return SetImageTransferFlag_NoLock(mode); });
}
// The setting is held in the opposite sense, as useDirect3DForLinesOff, and survives every reset.
int SetUseDirect3DForLines(int flag) {
    return LockedCall([&] { return SetUseDirect3DForLines_NoLock(flag); });
}
// This goes to PlaceOnDrawTarget_NoLock and not to the body of the matching name: the program's
// rectangle is given on the target as the program draws on it, while SetDrawTargetRect_NoLock is
// the engine's own setter.
int SetDrawTargetRect(const Rect* rect) {
    return LockedCall([&] { return PlaceOnDrawTarget_NoLock(rect); });
}
int SetDraw2DZ(float z) {
    return LockedCall([&] { return SetDraw2DZ_NoLock(z); });
}
int SetTransColorAlphaOffFlag(int flag) {
    return LockedCall([&] { return SetTransColorAlphaOffFlag_NoLock(flag); });
}
int SetUseDIBBitFieldsFlag(int flag) {
    return LockedCall([&] { return SetUseDIBBitFieldsFlag_NoLock(flag); });
}
// All three components are read under one hold of the lock, so they belong to one colour and not
// to two set in turn.
int GetDefaultTransColor(int* red, int* green, int* blue) {
    return LockedCall([&] { return GetDefaultTransColor_NoLock(red, green, blue); });
}
// A negative result is not a failure here: -4, -3 and -2 name the front buffer, the work surface
// and the back buffer.
int GetDrawTarget() {
    return LockedCall([&] { return GetDrawTarget_NoLock(); });
}
int GetDrawClipRect(Rect* rect) {
    return LockedCall([&] { return GetDrawClipRect_NoLock(rect); });
}
int IsUsingTextureGraphs() {
    return LockedCall([&] { return IsUsingTextureGraphs_NoLock(); });
}
int GetBlendModeAndParam(int* mode, int* param) {
    return LockedCall([&] { return GetBlendModeAndParam_NoLock(mode, param); });
}
int GetDrawSamplingMode() {
    return LockedCall([&] { return GetDrawSamplingMode_NoLock(); });
}
int GetDrawColorRGB(int* red, int* green, int* blue) {
    return LockedCall([&] { return GetDrawColorRGB_NoLock(red, green, blue); });
}
int GetNewGraphColorDepth() {
    return LockedCall([&] { return GetNewGraphColorDepth_NoLock(); });
}
int GetNewGraphColorDepthAlt() {
    return LockedCall([&] { return GetNewGraphColorDepth_NoLock(); });
}
int GetImageTransferFlag() {
    return LockedCall([&] { return GetImageTransferFlag_NoLock(); });
}
int GetCreateSoftImageGraphFlag() {
    return LockedCall([&] { return GetCreateSoftImageGraphFlag_NoLock(); });
}
int GetCreateBlendGraphFlag() {
    return LockedCall([&] { return GetCreateBlendGraphFlag_NoLock(); });
}
int GetCreateSurfaceGraphFlag() {
    return LockedCall([&] { return GetCreateSurfaceGraphFlag_NoLock(); });
}
int GetCreateGraphAlphaTestFlag() {
    return LockedCall([&] { return GetCreateGraphAlphaTestFlag_NoLock(); });
}
int GetCreateGraphAlphaTestFlagAlt() {
    return LockedCall([&] { return GetCreateGraphAlphaTestFlag_NoLock(); });
}
int GetCreateGraphAlphaFlag() {
    return LockedCall([&] { return GetCreateGraphAlphaFlag_NoLock(); });
}
int GetCreateGraphAlphaFlagAlt() {
    return LockedCall([&] { return GetCreateGraphAlphaFlag_NoLock(); });
}
int GetCreateGraphDrawValidFlag() {
    return LockedCall([&] { return GetCreateGraphDrawValidFlag_NoLock(); });
}

// The screen's requested mode and the restore handler belong to the screen and to graphics
// start-up; these entries reach them through the window layer's hooks.
int GetScreenSizeAndDepth(int* width, int* height, int* bits) {
    // The hook is used so that this file need not depend on the screen module.
    return LockedCall([&] { return hook::GetScreenSizeAndDepth_NoLock(width, height, bits); });
}
int IsGraphRestoreHandlerSet() {
    return LockedCall([&] { return hook::IsGraphRestoreHandlerSet_NoLock(); });
}
