// The drawing front end's public entries (each takes the library lock around its body) and
// the slots it fills in the window layer's graph table.
#include "app/subsystem_hooks.h"
#include "base/entry.h"
#include "draw/draw.h"

// Thin public wrappers over the drawing bodies: a call packs its arguments into a lambda,
// LockedCall runs that lambda with the library lock held, and the body's int result goes back to
// the caller unchanged. The lambdas capture by reference, which works because the parameters
// outlive the call; one kept for later would read dead stack. The two view-matrix builders skip
// the lock. The last function hands four of the same unlocked bodies to a hook table, so a public
// call and a hook call end in the same code. Argument checks belong in the bodies, where both
// routes meet them.
int DrawGraphAt(int x, int y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphAt_NoLock(x, y, graph, transparent); });
}
// Goes to a float body of its own instead of through the int entry, so fractions arrive there
// unrounded.
int DrawGraphAtFloat(float x, float y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphAtFloat_NoLock(x, y, graph, transparent); });
}
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphStretched_NoLock(x1, y1, x2, y2, graph, transparent); });
}
int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphStretchedFloat_NoLock(x1, y1, x2, y2, graph, transparent); });
}
int DrawGraphMirrored(int x, int y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphMirrored_NoLock(x, y, graph, transparent); });
}
int DrawGraphMirroredFloat(float x, float y, int graph, int transparent) {
    return LockedCall([&] { return DrawGraphMirroredFloat_NoLock(x, y, graph, transparent); });
}
int DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                  int mirror) {
    return LockedCall(
        [&] { return DrawGraphPart_NoLock(x, y, srcX, srcY, width, height, graph, transparent, mirror); });
}
// Ten ints in a row: a swapped pair still compiles, so keep this order in step with the body's
// declaration.
int DrawGraphPartStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int srcWidth, int srcHeight,
                           int graph, int transparent) {
    return LockedCall([&] {
        return DrawGraphPartStretched_NoLock(x1, y1, x2, y2, srcX, srcY, srcWidth, srcHeight, graph,
                                             transparent);
    });
}
int DrawGraphWithBlendGraph(int x, int y, int graph, int transparent, int blendGraph, int param1,
                            int param2) {
    return LockedCall(
        [&] { return DrawGraphWithBlendGraph_NoLock(x, y, graph, transparent, blendGraph, param1, param2); });
}
int DrawGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn) {
    return LockedCall([&] { return DrawGraphRotated_NoLock(x, y, scale, angle, graph, transparent, turn); });
}
int DrawGraphRotatedFloat(float x, float y, double scale, double angle, int graph, int transparent,
                          int turn) {
    return LockedCall(
        [&] { return DrawGraphRotatedFloat_NoLock(x, y, scale, angle, graph, transparent, turn); });
}
int DrawGraphRotatedAboutPivot(int x, int y, int cx, int cy, double scale, double angle, int graph,
                               int transparent, int turn) {
    return LockedCall([&] {
        return DrawGraphRotatedAboutPivot_NoLock(x, y, cx, cy, scale, angle, graph, transparent, turn);
    });
}
int DrawGraphRotatedAboutPivotFloat(float x, float y, float cx, float cy, double scale, double angle,
                                    int graph, int transparent, int turn) {
    return LockedCall([&] {
        return DrawGraphRotatedAboutPivotFloat_NoLock(x, y, cx, cy, scale, angle, graph, transparent, turn);
    });
}
int DrawGraphRotatedPart(int x, int y, int srcX, int srcY, int width, int height, double scale, double angle,
                         int graph, int transparent, int turn) {
    return LockedCall([&] {
        return DrawGraphRotatedPart_NoLock(x, y, srcX, srcY, width, height, scale, angle, graph, transparent,
                                           turn);
    });
}
int DrawGraphFourCorners(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph,
                         int transparent) {
    return LockedCall(
        [&] { return DrawGraphFourCorners_NoLock(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent); });
}
int DrawGraphFourCornersFloat(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              int graph, int transparent) {
    return LockedCall(
        [&] { return DrawGraphFourCornersFloat_NoLock(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent); });
}
// The map and the chip list must stay valid until the call returns: the body checks the list, may
// wait while the application is inactive, then checks and reads it again. A null list, a count
// below 1 or one dead handle gives -1, unless there is nothing to draw, which gives 0 first.
int DrawChipMap(int x, int y, int columns, int rows, const int* map, int pitch, int chipCount,
                const int* chips, int transparent) {
    return LockedCall(
        [&] { return DrawChipMap_NoLock(x, y, columns, rows, map, pitch, chipCount, chips, transparent); });
}
// The body clips the window to the map, then draws it through the DrawChipMap body with mapWidth
// as the pitch. With startX -2, countX 5, screenX 0 and chips 16 wide on a map 10 wide, the two
// missing columns are skipped: 3 columns are drawn from map column 0, starting at screen x 32.
int DrawChipMapRegion(int mapWidth, int mapHeight, const int* map, int chipCount, const int* chips,
                      int transparent, int startX, int startY, int countX, int countY, int screenX,
                      int screenY) {
    return LockedCall([&] {
        return DrawChipMapRegion_NoLock(mapWidth, mapHeight, map, chipCount, chips, transparent, startX,
                                        startY, countX, countY, screenX, screenY);
    });
}
// A scale of 0, below 0 or NaN draws nothing and returns -1, or 0 when there was nothing to draw
// anyway.
int FillRectWithTiledGraph(int x1, int y1, int x2, int y2, int offsetX, int offsetY, double scale,
                           double angle, int graph, int transparent) {
    return LockedCall([&] {
        return FillRectWithTiledGraph_NoLock(x1, y1, x2, y2, offsetX, offsetY, scale, angle, graph,
                                             transparent);
    });
}
// Shares its body with the hook slot of the same purpose, so a change to target selection reaches
// both.
int SetDrawTarget(int target) {
    return LockedCall([&] { return SetDrawTarget_NoLock(target); });
}
int ResetTransformsToDefault() {
    return LockedCall([&] { return ResetTransformsToDefault_NoLock(); });
}
// The pointer is passed on as given, so a null reaches the body; the same holds for the three
// loaders below.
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
// Only fills the caller's matrix; drawing is unaffected until that matrix is loaded with
// LoadViewMatrix.
int MakeViewMatrixFromAngles(Matrix4* out, const Vector3* eye, double angle1, double angle2) {
    return MakeViewMatrixFromAngles_NoLock(out, eye, angle1, angle2);
}

// Must run before anything calls through these four slots; other slots in the table are left as
// they were.
void FillDrawGraphHooks(GraphHooks& hooks) {
    // The slots hold the unlocked bodies, so whoever calls through the table must already hold the
    // library lock.
    hooks.SetDrawTarget_NoLock = &SetDrawTarget_NoLock;
    // Has no public entry among the wrappers above; the table is how graph deletion can reach it
    // without depending on this front end directly.
    hooks.ForgetDrawTarget_NoLock = &ForgetDrawTarget_NoLock;
    hooks.DrawGraphAt_NoLock = &DrawGraphAt_NoLock;
    hooks.DrawGraphStretched_NoLock = &DrawGraphStretched_NoLock;
}
