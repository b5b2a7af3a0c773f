// The transform matrices: loading keeps the combined matrix and the billboard axes in step,
// and the look-at and angle builders give left-handed views.
#include <gtest/gtest.h>

#include "draw/draw.h"
#include "graphics/draw_settings.h"
#include "graphics/matrix_math.h"

namespace {

// Compares 4x4 matrices element by element: view builders are checked against a known translation,
// each other and a transformed point, while loaders are checked through the shared draw settings.
// Expected combined matrices are multiplied out independently by the product helper, so the order
// of its list is the order the loaders must keep.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b, float tolerance) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

// Folds from the identity, left to right: {A, B} gives (I·A)·B. The running product is both input
// and output of each step.
Matrix4 Product(std::initializer_list<const Matrix4*> factors) {
    Matrix4 out;
    BuildIdentityMatrix(&out);
    for (const Matrix4* f : factors) BuildMatrixProduct(&out, &out, f);
    return out;
}

TEST(TransformMatricesTest, LookAtAlongZIsATranslation) {
    Matrix4 view, expected;
    const Vector3 eye{0, 0, -10}, target{0, 0, 0}, up{0, 1, 0};
    ASSERT_EQ(MakeLookAtViewMatrix(&view, &eye, &target, &up), 0);
    BuildTranslationMatrix(&expected, 0, 0, 10);
    ExpectMatrixNear(view, expected, 1e-6f);
}

TEST(TransformMatricesTest, AnglesTurnTheViewAsTheLookAtOfTheirDirection) {
    struct Case {
        Vector3 eye;
        double angle1, angle2;
        Vector3 target, up;
    };
    // The second case's direction is (cos 0.3·cos 0.2, sin 0.2, sin 0.3·cos 0.2) = (0.93629,
    // 0.19867, 0.28963), added to the eye.
    for (const Case& c :
         {Case{{0, 0, 0}, 0, 0, {1, 0, 0}, {0, 1, 0}},
          Case{{1, 2, 3}, 0.3, 0.2, {1.93629f, 2.19867f, 3.28963f}, {-0.1898f, 0.98007f, -0.05871f}}}) {
        SCOPED_TRACE(c.angle1);
        Matrix4 fromAngles, fromLookAt;
        ASSERT_EQ(MakeViewMatrixFromAngles(&fromAngles, &c.eye, c.angle1, c.angle2), 0);
        ASSERT_EQ(MakeLookAtViewMatrix(&fromLookAt, &c.eye, &c.target, &c.up), 0);
        ExpectMatrixNear(fromAngles, fromLookAt, 2e-4f);
    }
    // The view maps the eye to the origin and the direction to +z.
    Matrix4 view;
    const Vector3 eye{1, 2, 3}, ahead{1.93629f, 2.19867f, 3.28963f};
    MakeViewMatrixFromAngles(&view, &eye, 0.3, 0.2);
    Vector3 out{};
    TransformVector3ByMatrix(&out, &ahead, &view);
    EXPECT_NEAR(out.x, 0, 1e-4);
    EXPECT_NEAR(out.y, 0, 1e-4);
    // The point lies one unit from the eye, so its depth is 1.
    EXPECT_NEAR(out.z, 1, 1e-4);
}

TEST(TransformMatricesTest, LoadingKeepsTheCombinedMatrixAndBillboardAxesInStep) {
    Matrix4 world, view, projection, viewport;
    BuildRotationZMatrix(&world, 0.5f);
    const Vector3 eye{3, 4, -20}, target{1, 0, 5}, up{0, 1, 0};
    MakeLookAtViewMatrix(&view, &eye, &target, &up);
    BuildScalingMatrix(&projection, 2, 3, 0.5f);
    BuildViewportMatrix(&viewport, 50, 40, 100, 80);
    ASSERT_EQ(LoadWorldMatrix(&world), 0);
    ASSERT_EQ(LoadViewMatrix(&view), 0);
    ASSERT_EQ(LoadProjectionMatrix(&projection), 0);
    ASSERT_EQ(LoadViewportMatrix(&viewport), 0);
    // Held by reference, so the checks after the second viewport load read the updated settings.
    const DrawSettings& ds = GetDrawSettings();
    ExpectMatrixNear(ds.combinedMatrix, Product({&world, &view, &projection, &viewport}), 1e-4f);
    Matrix4 axes{};
    // The view's upper 3x3 transposed, which undoes its rotation; the fourth row and column stay
    // zero, the corner included.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) axes.m[r][c] = view.m[c][r];
    ExpectMatrixNear(ds.billboardMatrix, axes, 0);
    // The viewport changes only the combined matrix.
    Matrix4 other;
    BuildViewportMatrix(&other, 10, 10, 20, 20);
    ASSERT_EQ(LoadViewportMatrix(&other), 0);
    ExpectMatrixNear(ds.viewMatrix, view, 0);
    ExpectMatrixNear(ds.combinedMatrix, Product({&world, &view, &projection, &other}), 1e-4f);
    EXPECT_EQ(LoadWorldMatrix(nullptr), -1);
}

}  // namespace
