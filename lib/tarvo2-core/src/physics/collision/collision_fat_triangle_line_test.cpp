#include "lib/tarvo2-core/src/physics/collision/collision_fat_triangle_line.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::NativeVector;

NativeVector v(float x, float y, float z) { return {1, 1.0f, x, y, z}; }
NativeVector d(float x, float y, float z) { return {1, 0.0f, x, y, z}; }

// A triangle in the plane y = 0 facing up: A (0, 0, 0), B (0, 0, 4), C (4, 0, 0).
const NativeVector kA = v(0, 0, 0), kB = v(0, 0, 4), kC = v(4, 0, 0);

struct Outcome {
  bool hit;
  FatLineHit record;
};

Outcome fat(const NativeVector& start, const NativeVector& motion, float r) {
  FatLineHit record;
  record.normal = triangle_unit_normal(kA, kB, kC);
  const bool hit = collide_fat_triangle_line({start, motion, kA, kB, kC}, r, record);
  return {hit, record};
}

TEST(FatTriangleLine, FaceContactOfAFallingSphere) {
  const Outcome o = fat(v(1, 3, 1), d(0, -4, 0), 0.5f);
  ASSERT_TRUE(o.hit);
  EXPECT_FLOAT_EQ(o.record.time, 2.5f / 4.0f);
  EXPECT_FLOAT_EQ(o.record.point.y, 0.5f);
  EXPECT_EQ(o.record.normal.y, 1.0f);
  EXPECT_FLOAT_EQ(o.record.weight_u, 0.25f);  // along B - A: z = 1 of 4
  EXPECT_FLOAT_EQ(o.record.weight_v, 0.25f);
  EXPECT_EQ(o.record.kind, 1u);
  // From below the sphere meets the other side, with the normal turned.
  const Outcome below = fat(v(1, -3, 1), d(0, 4, 0), 0.5f);
  ASSERT_TRUE(below.hit);
  EXPECT_EQ(below.record.normal.y, -1.0f);
}

TEST(FatTriangleLine, RejectionsBehindAndAfterTheEnd) {
  // More than r behind the plane as the motion sees it: moving away.
  EXPECT_FALSE(fat(v(1, -1, 1), d(0, -4, 0), 0.5f).hit);
  // Contact would come after the end of the motion.
  EXPECT_FALSE(fat(v(1, 3, 1), d(0, -2, 0), 0.5f).hit);
  // Passing beside the triangle.
  EXPECT_FALSE(fat(v(6, 3, 6), d(0, -4, 0), 0.5f).hit);
}

TEST(FatTriangleLine, StartOverlappingTheInteriorReportsPenetration) {
  const Outcome o = fat(v(1, 0.3f, 1), d(0, -1, 0), 0.5f);
  ASSERT_TRUE(o.hit);
  EXPECT_EQ(o.record.time, 0.0f);
  EXPECT_EQ(o.record.point.y, 0.3f);
  EXPECT_FLOAT_EQ(o.record.normal.y, 1.0f);
  EXPECT_FLOAT_EQ(o.record.penetration, 0.25f - 0.09f);
}

TEST(FatTriangleLine, EdgeAndVertexContacts) {
  // Parallel to the plane, 0.2 above it, towards edge B-C (x + z = 4) from
  // beyond it: the feature phase finds the edge.
  const Outcome edge = fat(v(3, 0.2f, 3), d(-2, 0, -2), 0.5f);
  ASSERT_TRUE(edge.hit);
  EXPECT_FLOAT_EQ(edge.record.weight_u + edge.record.weight_v, 1.0f);
  EXPECT_NEAR(edge.record.normal.x * edge.record.normal.x + edge.record.normal.y *
              edge.record.normal.y + edge.record.normal.z * edge.record.normal.z, 1.0f, 1e-5f);
  const float gap = std::sqrt(0.25f - 0.04f);  // horizontal reach at that height
  const float distance = (6.0f - 4.0f) / std::sqrt(2.0f) - gap;
  EXPECT_NEAR(edge.record.time, distance / std::sqrt(8.0f), 1e-5f);
  // Edge A-B (x = 0) crossed from x < 0 moving along +x.
  const Outcome ab = fat(v(-2, 0.1f, 2), d(3, 0, 0), 0.5f);
  ASSERT_TRUE(ab.hit);
  EXPECT_EQ(ab.record.weight_v, 0.0f);
  EXPECT_NEAR(ab.record.weight_u, 0.5f, 1e-6f);
  // Straight at vertex C from beyond it along the x axis.
  const Outcome vertex = fat(v(7, 0, 0), d(-4, 0, 0), 0.5f);
  ASSERT_TRUE(vertex.hit);
  EXPECT_EQ(vertex.record.weight_u, 0.0f);
  EXPECT_EQ(vertex.record.weight_v, 1.0f);
  EXPECT_NEAR(vertex.record.time, 2.5f / 4.0f, 1e-6f);
  EXPECT_NEAR(vertex.record.normal.x, 1.0f, 1e-6f);
}

TEST(FatTriangleLine, AgreesWithAnIndependentSphereSweep) {
  // The formats' plain-float swept sphere is an independent answer: the
  // first touch of face, edge or vertex on either side.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-3.0f, 7.0f);
  std::uniform_real_distribution<float> radius(0.05f, 1.5f);
  const formats::collision::Triangle tri{{{0, 0, 0}, {0, 0, 4}, {4, 0, 0}}};
  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    const float sx = coord(rng), sy = coord(rng) - 2.0f, sz = coord(rng);
    const float ex = coord(rng), ey = coord(rng) - 2.0f, ez = coord(rng);
    const float r = radius(rng);
    const auto expected = formats::collision::sweep_sphere_triangle(
        {sx, sy, sz}, {ex - sx, ey - sy, ez - sz}, r, tri);
    const Outcome got = fat(v(sx, sy, sz), d(ex - sx, ey - sy, ez - sz), r);
    SCOPED_TRACE(::testing::Message() << "sweep " << i);
    ASSERT_EQ(got.hit, expected.has_value());
    if (!got.hit) continue;
    ++hits;
    EXPECT_NEAR(got.record.time, expected->time, 2e-4f);
  }
  EXPECT_GT(hits, 400);
}

TEST(LineTriangle, ThinLineIsOneSided) {
  LineTriangleHit hit;
  ASSERT_TRUE(line_triangle_test(v(1, 2, 1), d(0, -4, 0), kA, kB, kC, 0.0f, 0.0f, hit));
  EXPECT_EQ(hit.parameter, 0.5f);
  EXPECT_EQ(hit.position.y, 0.0f);
  EXPECT_EQ(hit.normal.y, 1.0f);
  EXPECT_EQ(hit.normal.w_present, 1u);
  // From behind, parallel, or beside: no hit.
  EXPECT_FALSE(line_triangle_test(v(1, -2, 1), d(0, 4, 0), kA, kB, kC, 0.0f, 0.0f, hit));
  EXPECT_FALSE(line_triangle_test(v(1, 0, 1), d(1, 0, 0), kA, kB, kC, 0.0f, 0.0f, hit));
  EXPECT_FALSE(line_triangle_test(v(3, 2, 3), d(0, -4, 0), kA, kB, kC, 0.0f, 0.0f, hit));
  // A segment ending above the plane misses.
  EXPECT_FALSE(line_triangle_test(v(1, 2, 1), d(0, -1, 0), kA, kB, kC, 0.0f, 0.0f, hit));
}

TEST(LineTriangle, ThickLineUsesTheSphereSweepAndKeepsTheFaceNormal) {
  LineTriangleHit hit;
  // Beside the thin line's reach but within the radius of edge B-C.
  ASSERT_TRUE(line_triangle_test(v(2.2f, 2, 2.2f), d(0, -4, 0), kA, kB, kC, 0.25f, 0.25f, hit));
  EXPECT_GT(hit.parameter, 0.0f);
  EXPECT_LT(hit.parameter, 0.5f);
  EXPECT_EQ(hit.normal.y, 1.0f);
  EXPECT_GT(hit.position.y, 0.0f);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
