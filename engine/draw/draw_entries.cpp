// The drawing front end's public entries (each takes the library lock around its body) and
// the slots it fills in the window layer's graph table.
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "draw/draw.h"

int DrawGraphAt(int x, int y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphAt_NoLock(x, y, graph, transparent); });
}
int DrawGraphAtFloat(float x, float y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphAtFloat_NoLock(x, y, graph, transparent); });
}
int SetDrawTarget(int target) {
    return LockedCall([&] { return SetDrawTarget_NoLock(target); });
}
int ResetTransformsToDefault() {
    return LockedCall([&] { return ResetTransformsToDefault_NoLock(); });
}
int LoadWorldMatrix(const Matrix4* matrix) {
    return LockedCall([&] { return LoadWorldMatrix_NoLock(matrix); });
}
int LoadViewMatrix(const Matrix4* matrix) {
    return LockedCall([&] { return LoadViewMatrix_NoLock(matrix); });
}
int LoadProjectionMatrix(const Matrix4* matrix) {
    return LockedCall([&] { return LoadProjectionMatrix_NoLock(matrix); });
}
int LoadViewportMatrix(const Matrix4* matrix) {
    return LockedCall([&] { return LoadViewportMatrix_NoLock(matrix); });
}
// The builders touch only the caller's memory.
int MakeLookAtViewMatrix(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up) {
    return MakeLookAtViewMatrix_NoLock(out, eye, target, up);
}
int MakeViewMatrixFromAngles(Matrix4* out, const Vector3* eye, double angle1, double angle2) {
    return MakeViewMatrixFromAngles_NoLock(out, eye, angle1, angle2);
}

void FillDrawGraphHooks(GraphHooks& hooks) {
    hooks.SetDrawTarget_NoLock = &SetDrawTarget_NoLock;
    hooks.DrawGraphAt_NoLock = &DrawGraphAt_NoLock;
}
