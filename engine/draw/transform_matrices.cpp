// The four transform matrices of the draw state loaded from a caller's matrix, keeping the
// combined matrix and the billboard axes in step, and the two builders of a left-handed view
// matrix: from an eye, a target and an up vector, or from an eye and two angles.
#include <cmath>

#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/matrix_math.h"

namespace {

// Without a 3D device there is no device transform to hand the matrix to, and the 2D back
// end has nothing to do for one.
int LoadInto(Matrix4 DrawSettings::*field, const Matrix4* matrix) {
    if (!matrix) return -1;
    MutableDrawSettings().*field = *matrix;
    UpdateTransformMatrix();
    return 0;
}

Vector3 Minus(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return Vector3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector gives non-finite components, as its reciprocal length does.
Vector3 Unit(const Vector3& v) {
    float k = 1.0f / std::sqrt(Dot(v, v));
    return Vector3{v.x * k, v.y * k, v.z * k};
}

}  // namespace

int LoadWorldMatrix_NoLock(const Matrix4* matrix) {
    return LoadInto(&DrawSettings::worldMatrix, matrix);
}

int LoadViewMatrix_NoLock(const Matrix4* matrix) {
    return LoadInto(&DrawSettings::viewMatrix, matrix);
}

int LoadProjectionMatrix_NoLock(const Matrix4* matrix) {
    return LoadInto(&DrawSettings::projectionMatrix, matrix);
}

// The viewport has no device counterpart: every path, the device's lists included, transforms
// points by the combined matrix it enters.
int LoadViewportMatrix_NoLock(const Matrix4* matrix) {
    return LoadInto(&DrawSettings::viewportMatrix, matrix);
}

int MakeLookAtViewMatrix_NoLock(Matrix4* out, const Vector3* eye, const Vector3* target, const Vector3* up) {
    if (!out || !eye || !target || !up) return -1;
    Vector3 d = Minus(*target, *eye);
    Vector3 r = Cross(*up, d);
    Vector3 u = Cross(d, r);
    r = Unit(r);
    u = Unit(u);
    d = Unit(d);
    *out = Matrix4{{{r.x, u.x, d.x, 0.0f},
                    {r.y, u.y, d.y, 0.0f},
                    {r.z, u.z, d.z, 0.0f},
                    {-Dot(r, *eye), -Dot(u, *eye), -Dot(d, *eye), 1.0f}}};
    return 0;
}

// angle2 turns the +x axis toward +y, then angle1 turns it from +x toward +z; the up vector is
// the +y axis turned the same way.
int MakeViewMatrixFromAngles_NoLock(Matrix4* out, const Vector3* eye, double angle1, double angle2) {
    if (!out || !eye) return -1;
    const float a1 = float(angle1), a2 = float(angle2);
    const float c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
    const Vector3 target{eye->x + c1 * c2, eye->y + s2, eye->z + s1 * c2};
    const Vector3 up{-c1 * s2, c2, -s1 * s2};
    return MakeLookAtViewMatrix_NoLock(out, eye, &target, &up);
}
