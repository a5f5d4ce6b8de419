#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_volume_integral.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

using math::Matrix4;
using math::Vector4;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}
float from_bits(uint32_t b) {
  return std::bit_cast<float>(b);
}

CollisionPrimitive primitive(uint32_t kind, Vector4 centre, float a, float b, float c, float r) {
  CollisionPrimitive p;
  p.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, centre.x, centre.y, centre.z, 1};
  p.vtable_offset = kind;
  p.shape_words = {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b),
                   std::bit_cast<uint32_t>(c)};
  p.radius = r;
  return p;
}

CollisionPrimitive sphere(float r, Vector4 centre = {0, 0, 0, 1}) {
  return primitive(assembly::kPrimitiveSphere, centre, 0, 0, 0, r);
}

Matrix4 translation(float x, float y, float z) {
  return {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}};
}

void expect_matrix(const Matrix4& actual, const std::array<std::array<float, 4>, 4>& expected) {
  for (size_t i = 0; i < 4; ++i) {
    const Vector4& row = actual.rows[i];
    const std::array<float, 4> got{row.x, row.y, row.z, row.w};
    for (size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(bits(got[j]), bits(expected[i][j])) << "entry " << i << ", " << j;
    }
  }
}

TEST(PrimitiveMassProperties, Table) {
  struct Row {
    const char* name;
    CollisionPrimitive primitive;
    float ix, iy, iz, volume;
  };
  const std::vector<Row> rows{
      {"unit sphere", sphere(1), 0.400000006f, 0.400000006f, 0.400000006f, 4.18879032f},
      {"capsule", primitive(assembly::kPrimitiveCapsule, {}, 1, 0, 0, 0.5f), 0.677500010f,
       0.677500010f, 0.100000001f, 2.09439516f},
      {"cylinder", primitive(assembly::kPrimitiveCylinder, {}, 1, 0.5f, 0, 0), 0.395833343f,
       0.395833343f, 0.125f, 1.57079637f},
      // The radius 0 becomes 1e-7 before the box's thin side is widened, so
      // hz comes out just under 0.05.
      {"flat box", primitive(assembly::kPrimitiveBox, {}, 1, 1, 0, 0), from_bits(0x3eab17e7),
       from_bits(0x3eab17e7), from_bits(0x3f2aaaae), from_bits(0x3eccccd2)},
      // hz = max(0.05 * 1.02, 1e-7) - 0.02 = 0.031.
      {"flat rounded box", primitive(assembly::kPrimitiveBox, {}, 1, 1, 0, 0.02f),
       from_bits(0x3eb1f8ad), from_bits(0x3eb1f8ab), from_bits(0x3f318b66), from_bits(0x3ed89b0e)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto m = primitive_mass_properties(row.primitive);
    ASSERT_TRUE(m);
    EXPECT_EQ(bits(m->properties.moments.ix), bits(row.ix));
    EXPECT_EQ(bits(m->properties.moments.iy), bits(row.iy));
    EXPECT_EQ(bits(m->properties.moments.iz), bits(row.iz));
    EXPECT_EQ(bits(m->properties.volume), bits(row.volume));
  }
}

TEST(PrimitiveMassProperties, DegenerateSizesAreWidened) {
  const auto same = [](const CollisionPrimitive& a, const CollisionPrimitive& b) {
    const auto ma = primitive_mass_properties(a);
    const auto mb = primitive_mass_properties(b);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(bits(ma->properties.moments.ix), bits(mb->properties.moments.ix));
    EXPECT_EQ(bits(ma->properties.moments.iz), bits(mb->properties.moments.iz));
    EXPECT_EQ(bits(ma->properties.volume), bits(mb->properties.volume));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float r : {0.0f, -0.0f, -1.0f, 1e-30f, nan}) {
    SCOPED_TRACE(r);
    same(sphere(r), sphere(1.00000001e-07f));
  }
  EXPECT_GT(primitive_mass_properties(sphere(0))->properties.volume, 0.0f);
  same(primitive(assembly::kPrimitiveCapsule, {}, 1, 0, 0, 0.01f),
       primitive(assembly::kPrimitiveCapsule, {}, 1, 0, 0, 0.05f));
}

TEST(PrimitiveMassProperties, NegativeCapsuleLengthKeepsTheDivisionByZero) {
  // 4r + 3a is exactly 0 for r = 0.75, a = -1; nonsense data, but the
  // formula has no fallback, so the infinite moment is the result.
  const auto m =
      primitive_mass_properties(primitive(assembly::kPrimitiveCapsule, {}, -1, 0, 0, 0.75f));
  ASSERT_TRUE(m);
  EXPECT_EQ(bits(m->properties.moments.ix), 0x7f800000u);
  EXPECT_EQ(bits(m->properties.moments.iz), bits(0.4f * (0.75f * 0.75f)));
}

TEST(PrimitiveMassProperties, KindsWithoutFormula) {
  for (uint32_t kind : {0u, 3u, 6u, 7u, 100u}) {
    EXPECT_FALSE(primitive_mass_properties(primitive(kind, {}, 1, 1, 1, 1))) << kind;
  }
}

TEST(VolumeCovariance, SphereAboutItsCentreAndMoved) {
  const float v = 4.18879032f;
  const float d = 0.837758064f;  // V * 0.4 * 0.5
  auto at_centre = primitive_covariance(sphere(1), 0);
  ASSERT_TRUE(at_centre && *at_centre);
  expect_matrix(**at_centre, {{{d, 0, 0, 0}, {0, d, 0, 0}, {0, 0, d, 0}, {0, 0, 0, v}}});

  // Moved to (1, 2, 3): second moments gain V*c_i*c_j, first moments V*c.
  auto moved = primitive_covariance(sphere(1, {1, 2, 3, 1}), 0);
  ASSERT_TRUE(moved && *moved);
  expect_matrix(**moved, {{{5.02654839f, 8.37758064f, 12.566371f, v},
                           {8.37758064f, 17.5929184f, 25.1327419f, 8.37758064f},
                           {12.566371f, 25.1327419f, 38.5368729f, 12.566371f},
                           {v, 8.37758064f, 12.566371f, v}}});
}

TEST(VolumeCovariance, PlacementLastColumnIsIgnored) {
  const VolumeCovariance c = covariance_from_principal_inertia({1, 2, 3}, 2);
  Matrix4 t = translation(1, 0, 0);
  const VolumeCovariance clean = transform_covariance(c, t);
  t.rows[0].w = 5;
  t.rows[3].w = std::numeric_limits<float>::quiet_NaN();
  expect_matrix(transform_covariance(c, t),
                {{{clean.rows[0].x, clean.rows[0].y, clean.rows[0].z, clean.rows[0].w},
                  {clean.rows[1].x, clean.rows[1].y, clean.rows[1].z, clean.rows[1].w},
                  {clean.rows[2].x, clean.rows[2].y, clean.rows[2].z, clean.rows[2].w},
                  {clean.rows[3].x, clean.rows[3].y, clean.rows[3].z, clean.rows[3].w}}});
  // (m*((Iy + Iz) - Ix))*0.5 and the others on the diagonal.
  EXPECT_EQ(bits(c.rows[0].x), bits(4.0f));
  EXPECT_EQ(bits(c.rows[1].y), bits(2.0f));
  EXPECT_EQ(bits(c.rows[2].z), bits(0.0f));
  EXPECT_EQ(bits(c.rows[3].w), bits(2.0f));
}

TEST(VolumeCovariance, BoxFromCorners) {
  // The cube [0, 2]^3: V = 8, moments (1 + 1)*0.333333343 each, moved to its
  // centre (1, 1, 1).
  const float d = 2.66666675f;
  expect_matrix(box_covariance_from_corners({0, 0, 0, 0}, {2, 2, 2, 0}),
                {{{d + 8, 8, 8, 8}, {8, d + 8, 8, 8}, {8, 8, d + 8, 8}, {8, 8, 8, 8}}});
}

TEST(VolumeCovariance, FlatTriangleCountsAsWidenedBox) {
  // Flat in z: the half extent 0 is widened to 0.05 and the centre moves up
  // by it (lower corner plus half extents), so the first z moment is V*0.05.
  CollisionPrimitive tri = primitive(assembly::kPrimitiveTriangle, {}, 0, 0, 0, 0);
  tri.transform = {0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1};
  auto c = primitive_covariance(tri, 4);
  ASSERT_TRUE(c && *c);
  const float v = (0.05f * (1.0f * 1.0f)) * 8.0f;
  EXPECT_EQ(bits((**c).rows[3].w), bits(v));
  EXPECT_EQ(bits((**c).rows[3].z), bits(v * 0.05f));
  EXPECT_EQ(bits((**c).rows[3].x), bits(v));
}

TEST(VolumeCovariance, KindZeroAndFailures) {
  auto none = primitive_covariance(primitive(0, {}, 1, 1, 1, 1), 3);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (uint32_t kind : {6u, 7u, 0xffffffffu}) {
    auto failed = primitive_covariance(primitive(kind, {}, 1, 1, 1, 1), 3);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (VolumeIntegralError{3, kind}));
  }
}

TEST(SumPrimitiveCovariances, Cases) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CollisionPrimitive empty = primitive(0, {}, 0, 0, 0, 0);

  // Nothing contributes: zeros, flag cleared, the (NaN) placement unused.
  const std::vector<CollisionPrimitive> empties{empty, empty};
  for (const auto& list : {std::vector<CollisionPrimitive>{}, empties}) {
    auto sum = sum_primitive_covariances(list, translation(nan, 0, 0));
    ASSERT_TRUE(sum);
    EXPECT_FALSE(sum->contributed);
    expect_matrix(sum->covariance, {});
  }

  // One sphere at the origin moved by the placement equals the sphere placed
  // there; two add entry by entry.
  const std::vector<CollisionPrimitive> one{empty, sphere(1)};
  auto sum = sum_primitive_covariances(one, translation(1, 2, 3));
  ASSERT_TRUE(sum);
  EXPECT_TRUE(sum->contributed);
  auto placed = primitive_covariance(sphere(1, {1, 2, 3, 1}), 0);
  ASSERT_TRUE(placed && *placed);
  EXPECT_EQ(std::memcmp(&sum->covariance, &**placed, sizeof(Matrix4)), 0);
  const std::vector<CollisionPrimitive> two{sphere(1), sphere(1)};
  auto doubled = sum_primitive_covariances(two, translation(0, 0, 0));
  ASSERT_TRUE(doubled);
  EXPECT_EQ(bits(doubled->covariance.rows[0].x), bits(2 * 0.837758064f));
  EXPECT_EQ(bits(doubled->covariance.rows[3].w), bits(2 * 4.18879032f));

  // The third primitive is an aggregate: index 2.
  const std::vector<CollisionPrimitive> bad{
      sphere(1), empty, primitive(assembly::kPrimitiveAggregate, {}, 0, 0, 0, 0),
      primitive(9, {}, 0, 0, 0, 0)};
  auto failed = sum_primitive_covariances(bad, translation(0, 0, 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (VolumeIntegralError{2, 6}));
}

TEST(JacobiRotation, RowsAndColumns) {
  const Matrix3 m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
  const Matrix3 r = jacobi_rotate_rows(m, 0, 2, 0.6f, 0.8f);
  const Matrix3 expected{
      {{-5.0f, -5.19999981f, -5.4000001f}, {4, 5, 6}, {5.00000048f, 6.4000001f, 7.80000019f}}};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(bits(r[i][j]), bits(expected[i][j])) << i << j;
  }
  // Columns are rows of the transpose.
  Matrix3 mt{};
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) mt[j][i] = m[i][j];
  }
  const Matrix3 c = jacobi_rotate_columns(mt, 0, 2, 0.6f, 0.8f);
  for (size_t i = 0; i < 3; ++i) {
    for (size_t j = 0; j < 3; ++j) EXPECT_EQ(bits(c[j][i]), bits(expected[i][j])) << i << j;
  }
  EXPECT_THROW(jacobi_rotate_rows(m, 3, 0, 1, 0), base::Panic);
  EXPECT_THROW(jacobi_rotate_columns(m, 0, 3, 1, 0), base::Panic);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
