#include "lib/tarvo2-core/src/math/native_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/tarvo2-core/src/math/bits_for_test.hpp"

namespace tarvo2::core::math {
namespace {

using testing::bits;

void expect_lanes(const Vector4& v, const Vector4& e, const char* what) {
  EXPECT_EQ(bits(v.x), bits(e.x)) << what;
  EXPECT_EQ(bits(v.y), bits(e.y)) << what;
  EXPECT_EQ(bits(v.z), bits(e.z)) << what;
  EXPECT_EQ(bits(v.w), bits(e.w)) << what;
}

void expect_row(const NativeVector& v, uint32_t w_present, const Vector4& e) {
  EXPECT_EQ(v.w_present, w_present);
  expect_lanes(native_vector_to_vec4({1, v.w, v.x, v.y, v.z}), e, "row");
}

constexpr Matrix4 kIdentity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};

NativeMatrix native_identity() { return native_matrix_from_mat4(kIdentity); }

// A rotation about z by the angle with cosine c and sine s.
Matrix4 rotation_z(float c, float s, Vector4 position = {0, 0, 0, 1}) {
  return {{{{c, s, 0, 0}, {0.0f - s, c, 0, 0}, {0, 0, 1, 0}, position}}};
}

TEST(NativeMatrix, IdentityTimesBCopiesBWithCanonicalW) {
  NativeMatrix b{};
  b.rows[0] = {0, 9.0f, 1, 2, 3};
  b.rows[1] = {1, 9.0f, 4, 5, 6};
  b.rows[2] = {0, 9.0f, 7, 8, 9};
  b.rows[3] = {1, 9.0f, 10, 11, 12};
  const NativeMatrix r = native_matrix_mul(native_identity(), b);
  expect_row(r.rows[0], 1, {1, 2, 3, 0});
  expect_row(r.rows[1], 1, {4, 5, 6, 0});
  expect_row(r.rows[2], 1, {7, 8, 9, 0});
  expect_row(r.rows[3], 1, {10, 11, 12, 1});
}

TEST(NativeMatrix, ProductPresenceFollowsA) {
  NativeMatrix a = native_identity();
  a.rows[1].w_present = 0;
  NativeMatrix r = native_matrix_mul(a, native_identity());
  for (const NativeVector& row : r.rows) EXPECT_EQ(row.w_present, 0u);
  a = native_identity();
  a.rows[3].w_present = 0;
  r = native_matrix_mul(a, native_identity());
  EXPECT_EQ(r.rows[2].w_present, 1u);
  EXPECT_EQ(r.rows[3].w_present, 0u);
  EXPECT_EQ(bits(r.rows[3].w), bits(0.0f));  // an absent w of A counts as 0
}

TEST(NativeMatrix, ProductAppliesBThenAWithFusedSteps) {
  // B translates by (1, 0, 0); A rotates by 90 degrees about z and moves by
  // (0, 0, 5): the origin goes to (0, 1, 5).
  const NativeMatrix a = native_matrix_from_mat4(rotation_z(0, 1, {0, 0, 5, 1}));
  const NativeMatrix b = native_matrix_from_mat4(rotation_z(1, 0, {1, 0, 0, 1}));
  expect_row(native_matrix_mul(a, b).rows[3], 1, {0, 1, 5, 1});

  // The first product of an axis row is rounded, the next one fused: with
  // e = 2^-12, (1 + e)^2 rounds to 1 + 2e and the fused -(1 + e)^2 leaves
  // -e^2. Rounding both products would give 0; fusing the first instead +e^2.
  const float e = 0x1p-12f;
  NativeMatrix fa = native_identity();
  fa.rows[0] = {1, 0, 1 + e, 0, 0};
  fa.rows[1] = {1, 0, -(1 + e), 0, 0};
  NativeMatrix fb = native_identity();
  fb.rows[0] = {1, 0, 1 + e, 1 + e, 0};
  EXPECT_EQ(bits(native_matrix_mul(fa, fb).rows[0].x), bits(-0x1p-24f));
}

TEST(NativeMatrix, RigidInverseOfATranslation) {
  const NativeMatrix t = native_matrix_from_mat4(rotation_z(1, 0, {1, 2, 3, 1}));
  const NativeMatrix inv = native_matrix_inverse_rigid(t);
  expect_row(inv.rows[0], 1, {1, 0, 0, 0});
  expect_row(inv.rows[3], 1, {-1, -2, -3, -0.0f});  // all positive: w is -0
  const NativeMatrix at_origin = native_matrix_inverse_rigid(native_identity());
  expect_row(at_origin.rows[3], 1, {0, 0, 0, 0});  // 0 - (+0) stays +0
  const NativeMatrix round_trip = native_matrix_mul(inv, t);
  expect_row(round_trip.rows[3], 1, {0, 0, 0, 0});
}

TEST(NativeMatrix, HasNanLooksOnlyAtXyz) {
  NativeMatrix m = native_identity();
  m.rows[2].w = std::nanf("");
  EXPECT_FALSE(native_matrix_has_nan(m));
  m.rows[3].z = std::nanf("");
  EXPECT_TRUE(native_matrix_has_nan(m));
}

TEST(Quaternion, ToMatrixOfTheIdentity) {
  const Matrix4 m = quat_to_matrix3({0, 0, 0, 1}, {4, 5, 6});
  expect_lanes(m.rows[0], {1, 0, 0, 0}, "row 0");
  expect_lanes(m.rows[1], {0, 1, 0, 0}, "row 1");
  expect_lanes(m.rows[2], {0, 0, 1, 0}, "row 2");
  expect_lanes(m.rows[3], {4, 5, 6, 1}, "row 3");
}

TEST(Quaternion, FromRotationMatrixTakesEachBranch) {
  struct Case {
    const char* name;
    Matrix4 m;
    Vector4 q;
  };
  const Case cases[] = {
      {"trace positive", kIdentity, {0, 0, 0, 1}},
      {"pi about x", {{{{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}}, {1, 0, 0, 0}},
      {"pi about y", {{{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}}}, {0, 1, 0, 0}},
      {"pi about z", {{{{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}}, {0, 0, 1, 0}},
      // pi about (0, 1, 1)/sqrt(2): m11 ties m22, so step 4 and not step 3.
      {"tie", {{{{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
       {0, 0.707106769f, 0.707106769f, 0}},
  };
  for (const Case& c : cases) expect_lanes(quat_from_rotation_matrix(c.m), c.q, c.name);
}

TEST(Quaternion, RoundTripThroughTheMatrix) {
  const Quaternion q{0, 0, 0.382683426f, 0.923879504f};  // 45 degrees about z
  const Quaternion back = quat_from_rotation_matrix(quat_to_matrix3(q, {0, 0, 0}));
  EXPECT_NEAR(back.z, q.z, 1e-6f);
  EXPECT_NEAR(back.w, q.w, 1e-6f);
  EXPECT_EQ(bits(back.x), 0u);
  EXPECT_EQ(bits(back.y), 0u);
}

TEST(Orthonormalize, RebuildsFromTheMostOrthogonalPair) {
  // Rows 0 and 2 are orthogonal, row 1 is skewed: row 1 is rebuilt.
  const Matrix4 m{{{{2, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 3, 0}, {7, 8, 9, 1}}}};
  const Matrix4 r = orthonormalize_rotation(m);
  expect_lanes(r.rows[0], {1, 0, 0, 0}, "row 0");
  expect_lanes(r.rows[1], {0, 1, 0, 0}, "row 1");
  expect_lanes(r.rows[2], {0, 0, 1, 0}, "row 2");
  expect_lanes(r.rows[3], {7, 8, 9, 1}, "position");
}

TEST(Orthonormalize, ZeroRowIsRebuiltFromTheOthers) {
  const Matrix4 m{{{{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}}};
  const Matrix4 r = orthonormalize_rotation(m);
  expect_lanes(r.rows[0], {1, 0, 0, 0}, "row 0");
  expect_lanes(r.rows[1], {0, 1, 0, 0}, "row 1");
  expect_lanes(r.rows[2], {0, 0, 1, 0}, "row 2");
}

TEST(Orthonormalize, ParallelRowsComeOutNaN) {
  const Matrix4 m{{{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 1}}}};
  const Matrix4 r = orthonormalize_rotation(m);
  EXPECT_TRUE(std::isnan(r.rows[0].x));
}

TEST(NativeMatrix, ScaleRowsUsesTheGivenEstimates) {
  const auto rows = scale_rows_by_refined_rsqrt({4, 16, 1}, {0.5f * (1 + 0x1p-12f), 0.25f, 1.0f},
                                                {{{2, 0, 0, 2}, {0, 4, 0, 0}, {0, 0, 1, 0}}});
  expect_lanes(rows[0], {1, 0, 0, 1}, "row 0");
  expect_lanes(rows[1], {0, 1, 0, 0}, "row 1");
}

TEST(NativeMatrix, RotatePrincipalInertiaOrdersZzBeforeYy) {
  const RotatedInertia i = rotate_principal_inertia(kIdentity, {1, 2, 3}, 0.5f);
  EXPECT_EQ(bits(i.xx), bits(1.0f));
  EXPECT_EQ(bits(i.yy), bits(2.0f));
  EXPECT_EQ(bits(i.zz), bits(3.0f));
  EXPECT_EQ(bits(i.xy), bits(0.0f));
  EXPECT_EQ(bits(i.scalar), bits(0.5f));
  // A quarter turn about z swaps the x and y moments.
  const RotatedInertia q = rotate_principal_inertia(rotation_z(0, 1), {1, 2, 3}, 0);
  EXPECT_EQ(bits(q.xx), bits(2.0f));
  EXPECT_EQ(bits(q.yy), bits(1.0f));
}

TEST(Matrix4Inverse, IdentityAndAGeneralMatrix) {
  const Matrix4 id = invert_matrix4(kIdentity);
  for (std::size_t i = 0; i < 4; ++i) expect_lanes(id.rows[i], kIdentity.rows[i], "identity");

  const Matrix4 m{{{{2, 0, 0, 0}, {0, 4, 0, 0}, {1, 0, 8, 0}, {3, 5, 7, 1}}}};
  const Matrix4 inv = invert_matrix4(m);
  expect_lanes(inv.rows[0], {0.5f, 0, 0, 0}, "row 0");
  expect_lanes(inv.rows[1], {0, 0.25f, 0, 0}, "row 1");
  expect_lanes(inv.rows[2], {-0.0625f, 0, 0.125f, 0}, "row 2");
  // Position: -(3*0.5 + 7*-0.0625), -5/4, -7/8.
  expect_lanes(inv.rows[3], {-1.0625f, -1.25f, -0.875f, 1}, "row 3");
}

TEST(Matrix4Inverse, SingularMatrixIsNonFiniteButStillASuccess) {
  const Matrix4 m{{{{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};
  const Matrix4 inv = invert_matrix4(m);
  EXPECT_FALSE(matrix4_is_finite(inv));
  EXPECT_TRUE(matrix4_is_finite(invert_matrix4(kIdentity)));
}

TEST(HeadingFrame, FlattensTheHeading) {
  SkaterForceSource source{{1, 4.0f, 0.0f, 5.0f, 2.0f}, 0x3, -0.0f, {-0.0f, 1.0f}, 2.5f};
  HeadingFrame f = build_heading_frame(source);
  expect_row(f.forward, 1, {0, 0, 1, 2});
  expect_row(f.up, 1, {0, 1, 0, 0});
  expect_row(f.side, 1, {1, 0, 0, 0});
  EXPECT_EQ(f.flag, 1u);
  EXPECT_EQ(bits(f.scalar), 0u);  // -0 + +0
  EXPECT_EQ(bits(f.pair[0]), 0u);
  EXPECT_EQ(bits(f.pair[1]), bits(1.0f + 0.1f));
  EXPECT_EQ(bits(f.last_scalar), bits(2.5f));

  source.heading = {1, 3.0f, -1.0f, 0.0f, 0.0f};
  f = build_heading_frame(source);
  expect_row(f.forward, 1, {-1, 0, 0, 3});
  // The cross product's y lane is fma(-0, 0, -0): the side keeps a -0.
  expect_row(f.side, 1, {0, -0.0f, 1, 0});
}

TEST(HeadingFrame, ShortHeadingGivesIdentityRows) {
  const SkaterForceSource source{{0, 4.0f, 0.0005f, 0.0f, 0.0005f}, 0, 0, {0, 0}, 0};
  const HeadingFrame f = build_heading_frame(source);
  expect_row(f.side, 1, {1, 0, 0, 0});
  expect_row(f.up, 1, {0, 1, 0, 0});
  expect_row(f.forward, 1, {0, 0, 1, 0});
}

}  // namespace
}  // namespace tarvo2::core::math
