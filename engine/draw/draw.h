// The drawing front end: the frame every graph draw runs in, whole graphs drawn at a point,
// the draw target with its default camera, and the four transform matrices with the view
// builders. Bodies run under the library lock unless said otherwise.
#pragma once

#include "QvLib.h"

struct GraphHooks;

// ---------------------------------------------------------------- graphs at a point
int DrawGraphAt_NoLock(int x, int y, int graph, int transparent);
int DrawGraphAtFloat_NoLock(float x, float y, int graph, int transparent);

// ---------------------------------------------------------------- draw target and default camera
int SetDrawTarget_NoLock(int target);
int ResetTransformsToDefault_NoLock();

// ---------------------------------------------------------------- matrices
int LoadWorldMatrix_NoLock(const Matrix4* matrix);
int LoadViewMatrix_NoLock(const Matrix4* matrix);
int LoadProjectionMatrix_NoLock(const Matrix4* matrix);
int LoadViewportMatrix_NoLock(const Matrix4* matrix);
// The builders write only their output and take no lock.
int MakeLookAtViewMatrix_NoLock(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up);
int MakeViewMatrixFromAngles_NoLock(Matrix4* out, const Vector3* eye, double angle1, double angle2);

// ---------------------------------------------------------------- start-up's wiring
// Sets the graph-hook slots the front end owns (target selection, drawing at a point).
void FillDrawGraphHooks(GraphHooks& hooks);
