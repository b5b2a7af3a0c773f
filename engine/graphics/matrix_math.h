// 4 x 4 row-major matrices and three-component vectors; points are row vectors (p' = p x M),
// so translations sit in the fourth row. The pure maths takes no lock; the combined transform
// and the projection read the draw state.
#pragma once

#include "QvLib.h"

int BuildIdentityMatrix_NoLock(Matrix4* out);
int BuildMatrixProduct_NoLock(Matrix4* out, const Matrix4* a, const Matrix4* b);
int BuildPerspectiveMatrix_NoLock(Matrix4* out, float fov, float nearZ, float farZ);
int BuildScalingMatrix_NoLock(Matrix4* out, float sx, float sy, float sz);
int BuildRotationXMatrix_NoLock(Matrix4* out, float angle);
int BuildRotationYMatrix_NoLock(Matrix4* out, float angle);
int BuildRotationZMatrix_NoLock(Matrix4* out, float angle);
int BuildTranslationMatrix_NoLock(Matrix4* out, float x, float y, float z);
int BuildViewportMatrix_NoLock(Matrix4* out, float x, float y, float width, float height);
int NormalizeVector3_NoLock(Vector3* out, const Vector3* in);
int ScaleVector3_NoLock(Vector3* out, const Vector3* in, float s);
int MultiplyVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b);
int SubtractVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b);
int AddVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b);
int CrossVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b);
float DotVector3_NoLock(const Vector3* a, const Vector3* b);
int RotateVector3X_NoLock(Vector3* out, const Vector3* in, double angle);
int RotateVector3Y_NoLock(Vector3* out, const Vector3* in, double angle);
int RotateVector3Z_NoLock(Vector3* out, const Vector3* in, double angle);
int TransformVector3ByMatrix_NoLock(Vector3* out, const Vector3* in, const Matrix4* m);
int TransformVector4ByMatrix_NoLock(Vector3* outXyz, float* outW, const Vector3* in, const float* inW,
                                    const Matrix4* m);

int CopyViewMatrix_NoLock(Matrix4* out);
int CopyWorldMatrix_NoLock(Matrix4* out);
int CopyProjectionMatrix_NoLock(Matrix4* out);
int ProjectWorldPointToScreen_NoLock(const Vector3* point, float* outX, float* outY);

// Recomputes the combined matrix (world x view x projection x viewport) and the billboard
// matrix of the draw state after one of its matrices changed.
void UpdateTransformMatrix();
