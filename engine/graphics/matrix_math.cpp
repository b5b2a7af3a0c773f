// Matrix and vector maths. Sums run in extended precision and each stored element is rounded
// to a float once; angles are radians whose sine and cosine are taken of the angle as a float.
#include "graphics/matrix_math.h"

#include <cmath>

#include "base/entry.h"
#include "graphics/draw_settings.h"

namespace {

using Wide = long double;

struct SineCosine {
    float s, c;
};
// Taking the angle as a float fixes the precision before the wide sine and cosine run, so a
// quarter turn is not exact: for pi / 2 stored as a float the cosine comes out near -4.37e-8, not
// 0. Compare rotated results with a tolerance.
SineCosine SinCosOf(float angle) {
    return SineCosine{float(std::sin(Wide(angle))), float(std::cos(Wide(angle)))};
}

// Writes through out without a null test, so each builder checks its pointer first. Builders that
// can refuse their input also do so before this call, which leaves the caller's matrix as it was
// on failure.
int Cleared(Matrix4* out) {
    *out = Matrix4{};
    return 0;
}

// One row vector (x, y, z, w) times the matrix, column c, summed z, y, w, x as the engine does.
float RowTimesColumn(const Vector3& v, Wide w, const Matrix4& m, int c) {
    // The weight w decides whether the fourth row counts: with w = 1 a translation of 5 in m[3][0]
    // adds 5 to column 0, with w = 0 it adds nothing. The order of the terms affects the last bits
    // of the result, so rearranging them can change the stored floats.
    return float(Wide(v.z) * m.m[2][c] + Wide(v.y) * m.m[1][c] + w * m.m[3][c] + Wide(v.x) * m.m[0][c]);
}

}  // namespace

// ---------------------------------------------------------------- builders

int BuildIdentityMatrix_NoLock(Matrix4* out) {
    if (!out) return -1;
    Cleared(out);
    out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
    return 0;
}

// With row vectors the product applies a first and b second. For a = scale by 2 and b = translate
// by 5, x = 1 becomes 1 * 2 + 5 = 7; with the inputs swapped it becomes (1 + 5) * 2 = 12.
int BuildMatrixProduct_NoLock(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    if (!out || !a || !b) return -1;
    // Copies first, so out may be either input.
    Matrix4 x = *a, y = *b;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out->m[r][c] = float(Wide(x.m[r][3]) * y.m[3][c] + Wide(x.m[r][2]) * y.m[2][c] +
                                 Wide(x.m[r][1]) * y.m[1][c] + Wide(x.m[r][0]) * y.m[0][c]);
    return 0;
}

// fov is the full vertical angle in radians. The result maps view depth nearZ to 0 and farZ to 1
// after the divide by w. Besides a null out, it refuses planes or angles that would make the
// divisions below blow up.
int BuildPerspectiveMatrix_NoLock(Matrix4* out, float fov, float nearZ, float farZ) {
    if (!out) return -1;
    int w, h;
    QueryRequestedScreenMode(&w, &h, nullptr);
    SineCosine sc = SinCosOf(float(fov * 0.5f));
    // Both divisors are tested before out is written. Planes at 1 and 1.005 are refused because q
    // divides by their distance, and an fov under about 0.02 radians is refused because the
    // cotangent divides by the sine of its half.
    if (std::fabs(Wide(farZ) - nearZ) < 0.01L || std::fabs(sc.s) < 0.01f) return -1;
    Wide q = Wide(farZ) / (Wide(farZ) - nearZ);
    Wide cot = Wide(sc.c) / sc.s;
    Cleared(out);
    // The horizontal scale is narrowed by the aspect ratio so that shapes keep their proportions.
    // At 640 x 480 with a fov of pi / 2 the cotangent is about 1, giving about 0.75 here and 1 for
    // y.
    out->m[0][0] = float(cot * (Wide(h) / w));
    out->m[1][1] = float(cot);
    out->m[2][2] = float(q);
    // Copies the view-space z into the resulting w, which is what makes the later divide shrink
    // distant points and lets a w of zero or less mark a point not in front of the camera.
    out->m[2][3] = 1.0f;
    // Shifts depth so the near plane lands on 0. With near 1 and far 101, q is 1.01: z = 1 gives
    // 1.01 - 1.01 = 0, and z = 101 gives (102.01 - 1.01) / 101 = 1.
    out->m[3][2] = float(-q * nearZ);
    return 0;
}

int BuildScalingMatrix_NoLock(Matrix4* out, float sx, float sy, float sz) {
    if (!out) return -1;
    Cleared(out);
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    out->m[3][3] = 1.0f;
    return 0;
}

// Row vectors put the sine in row 1 and its negative in row 2, so a positive quarter turn takes +y
// to +z. Transposing these two entries would reverse the turn.
int BuildRotationXMatrix_NoLock(Matrix4* out, float angle) {
    if (!out) return -1;
    SineCosine sc = SinCosOf(angle);
    Cleared(out);
    out->m[0][0] = 1.0f;
    out->m[1][1] = sc.c;
    out->m[1][2] = sc.s;
    out->m[2][1] = -sc.s;
    out->m[2][2] = sc.c;
    out->m[3][3] = 1.0f;
    return 0;
}

// The signs sit the other way round from the X and Z builders: a positive quarter turn takes +z to
// +x, and +x to -z.
int BuildRotationYMatrix_NoLock(Matrix4* out, float angle) {
    if (!out) return -1;
    SineCosine sc = SinCosOf(angle);
    Cleared(out);
    out->m[0][0] = sc.c;
    out->m[0][2] = -sc.s;
    out->m[1][1] = 1.0f;
    out->m[2][0] = sc.s;
    out->m[2][2] = sc.c;
    out->m[3][3] = 1.0f;
    return 0;
}

// A positive quarter turn takes +x to +y, and +y to -x.
int BuildRotationZMatrix_NoLock(Matrix4* out, float angle) {
    if (!out) return -1;
    SineCosine sc = SinCosOf(angle);
    Cleared(out);
    out->m[0][0] = sc.c;
    out->m[0][1] = sc.s;
    out->m[1][0] = -sc.s;
    out->m[1][1] = sc.c;
    out->m[2][2] = 1.0f;
    out->m[3][3] = 1.0f;
    return 0;
}

int BuildTranslationMatrix_NoLock(Matrix4* out, float x, float y, float z) {
    // The identity builder also does the null test, so its result must be checked before the
    // fourth row is written.
    if (BuildIdentityMatrix_NoLock(out) != 0) return -1;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return 0;
}

// Normalised device coordinates -1..1 map to x +- width / 2 and y -+ height / 2.
int BuildViewportMatrix_NoLock(Matrix4* out, float x, float y, float width, float height) {
    if (!out) return -1;
    Cleared(out);
    out->m[0][0] = width / 2;
    // Negated because device y grows upward while screen y grows downward. With a centre of (320,
    // 240) and a size of 640 x 480, the device point (-1, 1) lands on (0, 0).
    out->m[1][1] = -height / 2;
    out->m[2][2] = 1.0f;
    out->m[3][3] = 1.0f;
    // x and y are the centre of the viewport, not its corner. Being in the fourth row they are
    // multiplied by w, so the offset comes out right once the projected point is divided by w.
    out->m[3][0] = x;
    out->m[3][1] = y;
    return 0;
}

// ---------------------------------------------------------------- vectors

int NormalizeVector3_NoLock(Vector3* out, const Vector3* in) {
    if (!out || !in) return -1;
    float length = float(std::sqrt(Wide(in->x) * in->x + Wide(in->y) * in->y + Wide(in->z) * in->z));
    if (length == 0.0f) {
        // A zero vector has no direction: zeros rather than non-finite components.
        *out = Vector3{0.0f, 0.0f, 0.0f};
        return 0;
    }
    // One wide reciprocal serves all three components, each rounded only when stored. For (3, 0,
    // 4) the length is 5 and the result about (0.6, 0, 0.8).
    Wide inv = 1.0L / length;
    *out = Vector3{float(in->x * inv), float(in->y * inv), float(in->z * inv)};
    return 0;
}

// The whole result is built before it is assigned, so out may be the input; the multiply, subtract
// and add functions below rely on the same thing.
int ScaleVector3_NoLock(Vector3* out, const Vector3* in, float s) {
    if (!out || !in) return -1;
    *out = Vector3{in->x * s, in->y * s, in->z * s};
    return 0;
}
int MultiplyVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b) {
    if (!out || !a || !b) return -1;
    *out = Vector3{a->x * b->x, a->y * b->y, a->z * b->z};
    return 0;
}
int SubtractVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b) {
    if (!out || !a || !b) return -1;
    *out = Vector3{a->x - b->x, a->y - b->y, a->z - b->z};
    return 0;
}
int AddVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b) {
    if (!out || !a || !b) return -1;
    *out = Vector3{a->x + b->x, a->y + b->y, a->z + b->z};
    return 0;
}

// The order of the inputs matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping them
// gives (0, 0, -1).
int CrossVector3_NoLock(Vector3* out, const Vector3* a, const Vector3* b) {
    if (!out || !a || !b) return -1;
    Vector3 x = *a, y = *b;  // read before out is written
    *out = Vector3{float(Wide(x.y) * y.z - Wide(x.z) * y.y), float(Wide(x.z) * y.x - Wide(x.x) * y.z),
                   float(Wide(x.x) * y.y - Wide(x.y) * y.x)};
    return 0;
}

float DotVector3_NoLock(const Vector3* a, const Vector3* b) {
    // There is no error code here: a null input gives 0, the same value as two perpendicular
    // vectors.
    if (!a || !b) return 0.0f;
    return float(Wide(a->z) * b->z + Wide(a->y) * b->y + Wide(a->x) * b->x);
}

// The component along the axis is left as it is, so out may be in.
int RotateVector3X_NoLock(Vector3* out, const Vector3* in, double angle) {
    if (!out || !in) return -1;
    SineCosine sc = SinCosOf(float(angle));
    // The copy keeps the old y for the z line when out and in are the same vector.
    Vector3 v = *in;
    out->y = float(Wide(sc.s) * v.z + Wide(sc.c) * v.y);
    out->z = float(Wide(sc.c) * v.z - Wide(sc.s) * v.y);
    return 0;
}
int RotateVector3Y_NoLock(Vector3* out, const Vector3* in, double angle) {
    if (!out || !in) return -1;
    SineCosine sc = SinCosOf(float(angle));
    Vector3 v = *in;
    out->z = float(Wide(sc.s) * v.x + Wide(sc.c) * v.z);
    out->x = float(Wide(sc.c) * v.x - Wide(sc.s) * v.z);
    return 0;
}
int RotateVector3Z_NoLock(Vector3* out, const Vector3* in, double angle) {
    if (!out || !in) return -1;
    SineCosine sc = SinCosOf(float(angle));
    Vector3 v = *in;
    out->y = float(Wide(sc.s) * v.x + Wide(sc.c) * v.y);
    out->x = float(Wide(sc.c) * v.x - Wide(sc.s) * v.y);
    return 0;
}

// Treats the point as having w = 1, so the matrix's translation applies to directions too. The
// resulting w is dropped and no divide is made; a perspective matrix needs the four-component form
// below.
int TransformVector3ByMatrix_NoLock(Vector3* out, const Vector3* in, const Matrix4* m) {
    if (!out || !in || !m) return -1;
    Vector3 v = *in;
    *out = Vector3{RowTimesColumn(v, 1, *m, 0), RowTimesColumn(v, 1, *m, 1), RowTimesColumn(v, 1, *m, 2)};
    return 0;
}

int TransformVector4ByMatrix_NoLock(Vector3* outXyz, float* outW, const Vector3* in, const float* inW,
                                    const Matrix4* m) {
    if (!outXyz || !outW || !in || !inW || !m) return -1;
    // Both the vector and its w are read before anything is written, so the outputs may be the
    // inputs.
    Vector3 v = *in;
    Wide w = *inW;
    *outXyz = Vector3{RowTimesColumn(v, w, *m, 0), RowTimesColumn(v, w, *m, 1), RowTimesColumn(v, w, *m, 2)};
    *outW = RowTimesColumn(v, w, *m, 3);
    return 0;
}

// ---------------------------------------------------------------- the draw state's transform

int CopyViewMatrix_NoLock(Matrix4* out) {
    if (!out) return -1;
    *out = GetDrawSettings().viewMatrix;
    return 0;
}
int CopyWorldMatrix_NoLock(Matrix4* out) {
    if (!out) return -1;
    *out = GetDrawSettings().worldMatrix;
    return 0;
}
int CopyProjectionMatrix_NoLock(Matrix4* out) {
    if (!out) return -1;
    *out = GetDrawSettings().projectionMatrix;
    return 0;
}

// Takes a world point through the combined matrix in one step, so UpdateTransformMatrix must have
// run since the last change to any of its four matrices. On -1 neither output is written. Either
// output may be null when only the other is wanted.
int ProjectWorldPointToScreen_NoLock(const Vector3* point, float* outX, float* outY) {
    if (!point) return -1;
    Vector3 p;
    float w;
    const float one = 1.0f;
    TransformVector4ByMatrix_NoLock(&p, &w, point, &one, &GetDrawSettings().combinedMatrix);
    // A point on the camera plane has no place on the screen, and one behind the camera would
    // come out mirrored through the centre.
    if (w <= 0.0f) return -1;
    // w is positive from here on, so the reciprocal keeps the sign of the depth tested next. Only
    // negative depth is refused; a point past the far plane still gets coordinates.
    float r = float(1.0L / w);
    // Between the camera and the near plane the depth comes out negative.
    if (Wide(p.z) * r < 0) return -1;
    if (outX) *outX = float(Wide(p.x) * r);
    if (outY) *outY = float(Wide(p.y) * r);
    return 0;
}

void UpdateTransformMatrix() {
    DrawSettings& d = MutableDrawSettings();
    // Each product adds the next stage on the right, because points are row vectors: world, view,
    // projection, then viewport. The second and third calls pass combinedMatrix as both output and
    // input, which works only because the product copies its inputs first.
    BuildMatrixProduct_NoLock(&d.combinedMatrix, &d.worldMatrix, &d.viewMatrix);
    BuildMatrixProduct_NoLock(&d.combinedMatrix, &d.combinedMatrix, &d.projectionMatrix);
    BuildMatrixProduct_NoLock(&d.combinedMatrix, &d.combinedMatrix, &d.viewportMatrix);
    // The view matrix's columns as rows: the camera's right, up and forward directions.
    d.billboardMatrix = Matrix4{};
    // Only the 3 x 3 part is transposed, so the camera's position stays out and the fourth row and
    // column remain zero. When that part is a pure rotation, its transpose is its inverse and
    // undoes the camera's turn.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) d.billboardMatrix.m[r][c] = d.viewMatrix.m[c][r];
}

// ---------------------------------------------------------------- entries

// The pure maths runs without the lock: it touches only its arguments (the perspective builder
// reads the requested screen size, which only changes under the lock between frames).
int BuildIdentityMatrix(Matrix4* out) {
    return BuildIdentityMatrix_NoLock(out);
}
int BuildMatrixProduct(Matrix4* out, const Matrix4* a, const Matrix4* b) {
    return BuildMatrixProduct_NoLock(out, a, b);
}
int BuildPerspectiveMatrix(Matrix4* out, float fov, float nearZ, float farZ) {
    return BuildPerspectiveMatrix_NoLock(out, fov, nearZ, farZ);
}
int BuildScalingMatrix(Matrix4* out, float sx, float sy, float sz) {
    return BuildScalingMatrix_NoLock(out, sx, sy, sz);
}
int BuildRotationXMatrix(Matrix4* out, float angle) {
    return BuildRotationXMatrix_NoLock(out, angle);
}
int BuildRotationYMatrix(Matrix4* out, float angle) {
    return BuildRotationYMatrix_NoLock(out, angle);
}
int BuildRotationZMatrix(Matrix4* out, float angle) {
    return BuildRotationZMatrix_NoLock(out, angle);
}
int BuildTranslationMatrix(Matrix4* out, float x, float y, float z) {
    return BuildTranslationMatrix_NoLock(out, x, y, z);
}
int BuildViewportMatrix(Matrix4* out, float x, float y, float width, float height) {
    return BuildViewportMatrix_NoLock(out, x, y, width, height);
}
int NormalizeVector3(Vector3* out, const Vector3* in) {
    return NormalizeVector3_NoLock(out, in);
}
int ScaleVector3(Vector3* out, const Vector3* in, float s) {
    return ScaleVector3_NoLock(out, in, s);
}
int MultiplyVector3(Vector3* out, const Vector3* a, const Vector3* b) {
    return MultiplyVector3_NoLock(out, a, b);
}
int SubtractVector3(Vector3* out, const Vector3* a, const Vector3* b) {
    return SubtractVector3_NoLock(out, a, b);
}
int AddVector3(Vector3* out, const Vector3* a, const Vector3* b) {
    return AddVector3_NoLock(out, a, b);
}
int CrossVector3(Vector3* out, const Vector3* a, const Vector3* b) {
    return CrossVector3_NoLock(out, a, b);
}
float DotVector3(const Vector3* a, const Vector3* b) {
    return DotVector3_NoLock(a, b);
}
int RotateVector3X(Vector3* out, const Vector3* in, double angle) {
    return RotateVector3X_NoLock(out, in, angle);
}
int RotateVector3Y(Vector3* out, const Vector3* in, double angle) {
    return RotateVector3Y_NoLock(out, in, angle);
}
int RotateVector3Z(Vector3* out, const Vector3* in, double angle) {
    return RotateVector3Z_NoLock(out, in, angle);
}
int TransformVector3ByMatrix(Vector3* out, const Vector3* in, const Matrix4* m) {
    return TransformVector3ByMatrix_NoLock(out, in, m);
}
int TransformVector4ByMatrix(Vector3* outXyz, float* outW, const Vector3* in, const float* inW,
                             const Matrix4* m) {
    return TransformVector4ByMatrix_NoLock(outXyz, outW, in, inW, m);
}

// This and the three entries below go through LockedCall because they read the shared draw state,
// unlike the pure maths above.
int CopyViewMatrix(Matrix4* out) {
    return LockedCall([&] { return CopyViewMatrix_NoLock(out); });
}
int CopyWorldMatrix(Matrix4* out) {
    return LockedCall([&] { return CopyWorldMatrix_NoLock(out); });
}
int CopyProjectionMatrix(Matrix4* out) {
    return LockedCall([&] { return CopyProjectionMatrix_NoLock(out); });
}
// The combined matrix is read and used within a single locked call, so the result comes from one
// state of the transform.
int ProjectWorldPointToScreen(const Vector3* point, float* outX, float* outY) {
    return LockedCall([&] { return ProjectWorldPointToScreen_NoLock(point, outX, outY); });
}
