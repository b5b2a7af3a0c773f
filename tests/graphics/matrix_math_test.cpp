// Matrix and vector maths: row-vector conventions of the builders, products in place, the
// perspective matrix, vector rotations, and world points projected to the screen through the
// combined transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "QvLib.h"
#include "graphics/draw_settings.h"
#include "graphics/matrix_math.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The tolerance is absolute: the float cosine of a quarter turn is tiny but not zero, so exact
// zeros can't be expected, and results up to about 33 still have a float spacing well below 1e-5.
void ExpectVector(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(MatrixMathTest, BuildersActOnRowVectorsWithTranslationInTheFourthRow) {
    Matrix4 rz, t, both;
    BuildRotationZMatrix(&rz, kPi / 2);
    BuildTranslationMatrix(&t, 10, 20, 30);
    // With row vectors the left factor acts first. (1,0,0) turns to (0,1,0) and then moves to
    // (10,21,30); with the factors swapped it would move to (11,20,30) first and end at
    // (-20,11,30).
    BuildMatrixProduct(&both, &rz, &t);  // rotate, then move
    struct Case {
        const char* name;
        const Matrix4* m;
        Vector3 in, out;
    } cases[] = {
        {"rotation z", &rz, {1, 0, 0}, {0, 1, 0}},
        {"translation", &t, {1, 2, 3}, {11, 22, 33}},
        {"rotate then move", &both, {1, 0, 0}, {10, 21, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vector3 out;
        EXPECT_EQ(TransformVector3ByMatrix(&out, &c.in, c.m), 0);
        ExpectVector(out, c.out.x, c.out.y, c.out.z);
    }
    Matrix4 rx, ry, s;
    BuildRotationXMatrix(&rx, kPi / 2);
    BuildRotationYMatrix(&ry, kPi / 2);
    BuildScalingMatrix(&s, 2, 3, 4);
    Vector3 y{0, 1, 0}, z{0, 0, 1}, one{1, 1, 1}, out;
    // A positive quarter turn runs cyclically in the matrix builders: about z it takes x to y,
    // about x it takes y to z, and about y it takes z to x.
    TransformVector3ByMatrix(&out, &y, &rx);
    ExpectVector(out, 0, 0, 1);
    TransformVector3ByMatrix(&out, &z, &ry);
    ExpectVector(out, 1, 0, 0);
    TransformVector3ByMatrix(&out, &one, &s);
    ExpectVector(out, 2, 3, 4);
    // A direction (w = 0) ignores the translation.
    float w0 = 0, w;
    TransformVector4ByMatrix(&out, &w, &one, &w0, &t);
    ExpectVector(out, 1, 1, 1);
    EXPECT_EQ(w, 0.0f);
}

TEST(MatrixMathTest, ProductMayWriteOverEitherInput) {
    Matrix4 a, b, separate;
    BuildRotationXMatrix(&a, 0.3f);
    Matrix4 t;
    BuildTranslationMatrix(&t, 1, 2, 3);
    // The left input is already overwritten here, so the fourth row of a becomes (1,2,3). Scaling
    // by (2,-1,0.5) then gives the 2.0 and 1.5 checked at the end.
    BuildMatrixProduct(&a, &a, &t);
    BuildScalingMatrix(&b, 2, -1, 0.5f);
    BuildMatrixProduct(&separate, &a, &b);
    // The copies keep a and b intact, because the second product still needs the original a on its
    // left.
    Matrix4 intoA = a, intoB = b;
    BuildMatrixProduct(&intoA, &intoA, &b);
    BuildMatrixProduct(&intoB, &a, &intoB);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // Exact equality is meant: the same inputs must go through the same arithmetic, so a
            // difference shows that an input element was overwritten before its last use.
            EXPECT_EQ(intoA.m[r][c], separate.m[r][c]);
            EXPECT_EQ(intoB.m[r][c], separate.m[r][c]);
        }
    EXPECT_FLOAT_EQ(separate.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(separate.m[3][2], 1.5f);
}

TEST(MatrixMathTest, PerspectiveFollowsTheScreenAndRefusesDegenerateViews) {
    Matrix4 p;
    ASSERT_EQ(BuildPerspectiveMatrix(&p, kPi / 2, 1.0f, 100.0f), 0);  // a 640 by 480 screen
    // The cotangent of half the angle is 1, and the x scale is that times 480/640. In depth, z = 1
    // gives 100/99 - 100/99 = 0, and z = 100 gives 100, which becomes 1 after dividing by w. The 1
    // in m[2][3] is what copies z into w.
    EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(p.m[0][0], 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[2][2], 100.0f / 99.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -100.0f / 99.0f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);

    Matrix4 untouched;
    BuildScalingMatrix(&untouched, 7, 7, 7);
    // Equal near and far planes would divide by zero, and a zero angle has no finite cotangent.
    // The matrix starts with known contents so that the memcmp also catches a partly written
    // result.
    Matrix4 m = untouched;
    EXPECT_EQ(BuildPerspectiveMatrix(&m, kPi / 2, 5.0f, 5.0f), -1);
    EXPECT_EQ(BuildPerspectiveMatrix(&m, 0.0f, 1.0f, 100.0f), -1);
    EXPECT_EQ(BuildPerspectiveMatrix(&m, 0.0f, 5.0f, 5.0f), -1);
    EXPECT_EQ(std::memcmp(&m, &untouched, sizeof m), 0);
}

TEST(MatrixMathTest, VectorRoutines) {
    Vector3 v{0, 1, 0}, out{7, 7, 7};
    // For the same positive angle RotateVector3X and RotateVector3Y turn the opposite way from the
    // matrix builders: here y goes to -z, where BuildRotationXMatrix takes it to +z.
    // RotateVector3Z agrees with its matrix. Swapping one form for the other therefore changes
    // signs.
    RotateVector3X(&out, &v, kPi / 2);
    ExpectVector(out, 7, 0, -1);  // x is not written
    v = Vector3{1, 0, 0};
    out = Vector3{7, 7, 7};
    RotateVector3Z(&out, &v, kPi / 2);
    ExpectVector(out, 0, 1, 7);
    v = Vector3{0, 0, 1};
    RotateVector3Y(&v, &v, kPi / 2);  // in place
    ExpectVector(v, -1, 0, 0);

    Vector3 a{1, 0, 0}, b{0, 1, 0};
    // The z result needs a.x = 1, but the x result is 0. Storing x before z is computed would turn
    // the answer into a zero vector.
    CrossVector3(&a, &a, &b);  // out may be an input
    ExpectVector(a, 0, 0, 1);
    Vector3 p{1, 2, 3}, q{4, -5, 6};
    EXPECT_FLOAT_EQ(DotVector3(&p, &q), 12.0f);
    AddVector3(&out, &p, &q);
    ExpectVector(out, 5, -3, 9);
    SubtractVector3(&out, &p, &q);
    ExpectVector(out, -3, 7, -3);
    MultiplyVector3(&out, &p, &q);
    ExpectVector(out, 4, -10, 18);
    ScaleVector3(&out, &p, 0.5f);
    ExpectVector(out, 0.5f, 1, 1.5f);

    Vector3 n{3, 4, 0}, zero{0, 0, 0};
    NormalizeVector3(&out, &n);
    ExpectVector(out, 0.6f, 0.8f, 0);
    NormalizeVector3(&out, &zero);  // no direction: zeros, never NaN
    ExpectVector(out, 0, 0, 0);
    EXPECT_EQ(NormalizeVector3(nullptr, &n), -1);
}

class ProjectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The draw settings are shared by the whole program, so they are reset before and after
        // each test to keep one camera from leaking into another test.
        ResetDrawSettings_NoLock(0);
        // A camera at the origin looking along +z; the world is moved 10 away from it.
        DrawSettings& d = MutableDrawSettings();
        BuildTranslationMatrix(&d.worldMatrix, 0, 0, 10);
        BuildIdentityMatrix(&d.viewMatrix);
        BuildPerspectiveMatrix(&d.projectionMatrix, kPi / 2, 1.0f, 100.0f);
        BuildViewportMatrix(&d.viewportMatrix, 320, 240, 640, 480);
        // The matrices above are written straight into the settings, so the combined matrix is
        // stale until this call. It has to come after the last of them.
        UpdateTransformMatrix();
    }
    void TearDown() override { ResetDrawSettings_NoLock(0); }
};

// World z plus 10 is the depth w. For (10,0,0), x is 10 * 0.75 / 10 = 0.75, so the screen x is 320
// + 0.75 * 320 = 560. Screen y grows downwards, so (0,10,0) lands on 240 - 240 = 0. The far plane
// itself, depth 100, is still accepted, while depth 0.5 is in front of the near plane and fails.
TEST_F(ProjectionTest, WorldPointsLandOnTheExpectedScreenPoints) {
    struct Case {
        Vector3 world;
        int result;
        float x, y;
    } cases[] = {
        {{0, 0, 0}, 0, 320, 240},    // straight ahead
        {{10, 0, 0}, 0, 560, 240},   // right: x 0.75 of the half width
        {{0, 10, 0}, 0, 320, 0},     // up: the top edge
        {{-5, -5, -5}, 0, 80, 480},  // nearer, down and left
        {{0, 0, 90}, 0, 320, 240},   // on the far plane
        {{0, 0, -9.5f}, -1, 0, 0},   // between the camera and the near plane
        {{0, 0, -10}, -1, 0, 0},     // on the camera plane (w = 0)
        {{10, 10, -20}, -1, 0, 0},   // behind the camera
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.world.x) + "," + std::to_string(c.world.y) + "," +
                     std::to_string(c.world.z));
        float x = -1234, y = -1234;
        EXPECT_EQ(ProjectWorldPointToScreen(&c.world, &x, &y), c.result);
        if (c.result == 0) {
            EXPECT_NEAR(x, c.x, 1e-3f);
            EXPECT_NEAR(y, c.y, 1e-3f);
        } else {
            EXPECT_EQ(x, -1234);  // nothing written
            EXPECT_EQ(y, -1234);
        }
    }
    Vector3 ahead{0, 0, 0};
    float y;
    // Either output may be left out by passing null, but the world point is required.
    EXPECT_EQ(ProjectWorldPointToScreen(&ahead, nullptr, &y), 0);
    EXPECT_NEAR(y, 240, 1e-3f);
    EXPECT_EQ(ProjectWorldPointToScreen(nullptr, nullptr, nullptr), -1);
}

TEST_F(ProjectionTest, CombinedAndBillboardMatricesFollowTheViewMatrix) {
    DrawSettings& d = MutableDrawSettings();
    BuildRotationYMatrix(&d.viewMatrix, 0.4f);
    d.viewMatrix.m[3][0] = 5;  // a translation never reaches the billboard
    UpdateTransformMatrix();
    Matrix4 expect;
    BuildMatrixProduct(&expect, &d.worldMatrix, &d.viewMatrix);
    BuildMatrixProduct(&expect, &expect, &d.projectionMatrix);
    BuildMatrixProduct(&expect, &expect, &d.viewportMatrix);
    // A byte comparison holds only if UpdateTransformMatrix multiplies in this same order and
    // grouping, since float products grouped differently can round differently.
    EXPECT_EQ(std::memcmp(&expect, &d.combinedMatrix, sizeof expect), 0);
    // The billboard matrix is the transpose of the view's upper 3x3 part, which for a pure
    // rotation is its inverse. The fourth row and column are zero, m[3][3] included, so it isn't a
    // complete affine matrix.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(d.billboardMatrix.m[r][c], r < 3 && c < 3 ? d.viewMatrix.m[c][r] : 0.0f) << r << c;

    Matrix4 copy;
    CopyViewMatrix(&copy);
    EXPECT_EQ(std::memcmp(&copy, &d.viewMatrix, sizeof copy), 0);
    CopyWorldMatrix(&copy);
    EXPECT_EQ(copy.m[3][2], 10.0f);
    CopyProjectionMatrix(&copy);
    EXPECT_EQ(copy.m[2][3], 1.0f);
}

}  // namespace
