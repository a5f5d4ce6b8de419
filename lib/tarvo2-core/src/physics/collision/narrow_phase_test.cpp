#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using namespace testing;

constexpr float kTol = 1e-5f;

void expect_vec(const Vec3& got, const Vec3& want, float tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(NarrowPhaseShape, PrimitivesWithoutAShapeGiveKindNone) {
  for (uint32_t code : {0u, 6u, 7u, 100u}) {
    EXPECT_EQ(narrow_phase_shape_from_primitive(primitive(code, {1, 1, 1}, 0.1f), std::nullopt).kind,
              NarrowPhaseShapeKind::None)
        << code;
  }
}

TEST(NarrowPhaseShape, BoxIsPlacedByTheTransform) {
  const NarrowPhaseShape s =
      box(rotation({0, 1, 0}, 1.5707964f, {1, 2, 3}), {1, 2, 3}, 0.25f);
  EXPECT_EQ(s.kind, NarrowPhaseShapeKind::Box);
  expect_vec(s.points[0], {1, 2, 3});
  expect_vec(s.face_normals[0], {0, 0, -1});  // x turned a quarter about y
  expect_vec(s.edge_directions[2], {1, 0, 0});
  EXPECT_EQ(s.face_normal_count, 3);
  EXPECT_EQ(s.edge_count, 3);
  EXPECT_EQ(s.margin, 0.25f);
  EXPECT_EQ(s.lengths[1], 2.0f);
}

TEST(NarrowPhaseShape, TriangleEdgesAndDegenerateNormals) {
  const NarrowPhaseShape t = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0}, 0, {0.1f, 0.2f, 0.3f});
  expect_vec(t.face_normals[0], {0, 1, 0});
  expect_vec(t.edge_directions[0], {1, 0, 0});  // V2 - V0
  EXPECT_FLOAT_EQ(t.lengths[1], std::sqrt(20.0f));
  EXPECT_EQ(t.lengths[2], 2.0f);
  EXPECT_EQ(t.edge_values[2], 0.3f);

  const NarrowPhaseShape collinear = triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  expect_vec(collinear.face_normals[0], {0, 0, 0}, 0.0f);

  const NarrowPhaseShape pinched = triangle({0, 0, 0}, {1, 0, 0}, {1, 0, 0});
  EXPECT_EQ(pinched.lengths[1], 0.0f);
  expect_vec(pinched.edge_directions[1], {0, 0, 0}, 0.0f);
}

TEST(NarrowPhaseShape, SupportIntervals) {
  const Vec3 x{1, 0, 0};
  struct Case {
    const char* name;
    NarrowPhaseShape shape;
    Vec3 d;
    float min, max;
  };
  const Case cases[] = {
      {"sphere", sphere({2, 0, 0}, 5), x, 2, 2},
      {"capsule along x", capsule(rotation({0, 1, 0}, 1.5707964f, {0, 0, 0}), 1.5f, 9), x, -1.5f,
       1.5f},
      {"rotated box", box(rotation({0, 0, 1}, 0.7853982f, {0, 0, 0}), {1, 1, 1}), x,
       -std::sqrt(2.0f), std::sqrt(2.0f)},
      {"cylinder across", cylinder(translation({1, 0, 0}), 3, 0.5f), x, 0.5f, 1.5f},
      {"cylinder along", cylinder(translation({0, 0, 0}), 3, 0.5f), {0, 0, 1}, -3, 3},
      {"triangle", triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0}), x, 0, 4},
  };
  for (const Case& c : cases) {
    const SupportInterval i = support_interval(c.shape, c.d);
    EXPECT_NEAR(i.min, c.min, kTol) << c.name;
    EXPECT_NEAR(i.max, c.max, kTol) << c.name;
  }
  NarrowPhaseShape nan_vertex = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0});
  nan_vertex.points[1].x = NAN;
  const SupportInterval i = support_interval(nan_vertex, x);
  EXPECT_EQ(i.min, 0.0f);
  EXPECT_EQ(i.max, 4.0f);
}

TEST(NarrowPhaseFeatures, CapsuleGivesAnEdgeOnlyNearlyAcrossItsAxis) {
  const NarrowPhaseShape c = capsule(translation({0, 0, 0}), 2, 0.5f);
  const auto tip = support_feature_round(c, {0, 0.1f, 0.995f});
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->kind, kFeatureVertex);
  expect_vec(tip->vertex, {0, 0, 2});

  const auto side = support_feature_round(c, {0, 0.9988f, 0.049f});
  ASSERT_TRUE(side);
  EXPECT_EQ(side->kind, kFeatureEdge);
  expect_vec(side->corners[0].point, {0, 0, 2});
  expect_vec(side->corners[0].direction, {0, 0, -1});
  EXPECT_EQ(side->corners[0].length, 4.0f);

  const auto flat = support_feature_round(capsule(translation({0, 0, 0}), 0, 0.5f), {1, 0, 0});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->corners[0].length, 0.0f);
  expect_vec(flat->corners[0].direction, {0, 0, 0}, 0.0f);

  EXPECT_FALSE(support_feature_round(box(translation({}), {1, 1, 1}), {1, 0, 0}));
}

TEST(NarrowPhaseFeatures, BoxFaceEdgeAndVertex) {
  const NarrowPhaseShape b = box(translation({0, 0, 0}), {1, 2, 3});
  const auto face = support_feature_box(b, true, {0, 1, 0});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->kind, 4u);
  expect_vec(face->face_normal, {0, 1, 0});
  for (std::size_t i = 0; i < 4; ++i) {
    const FeatureCorner& c = face->corners[i];
    EXPECT_EQ(c.point.y, 2.0f);
    // Counter-clockwise about the axis: each side normal points outwards.
    const Vec3 mid{c.point.x + c.direction.x * c.length * 0.5f, 2,
                   c.point.z + c.direction.z * c.length * 0.5f};
    EXPECT_GT(mid.x * c.side_normal.x + mid.z * c.side_normal.z, 0.0f) << i;
    const FeatureCorner& next = face->corners[(i + 1) % 4];
    expect_vec({c.point.x + c.direction.x * c.length, c.point.y, c.point.z + c.direction.z * c.length},
               next.point);
  }

  const float h = std::sqrt(0.5f);
  const auto edge = support_feature_box(b, true, {h, h, 0});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->kind, kFeatureEdge);
  expect_vec(edge->corners[0].point, {1, 2, -3});
  expect_vec(edge->corners[0].direction, {0, 0, 1});
  EXPECT_EQ(edge->corners[0].length, 6.0f);

  const float t = 1.0f / std::sqrt(3.0f);
  const auto vertex = support_feature_box(b, true, {-t, t, -t});
  ASSERT_TRUE(vertex);
  EXPECT_EQ(vertex->kind, kFeatureVertex);
  expect_vec(vertex->vertex, {-1, 2, -3});
}

TEST(NarrowPhaseFeatures, TriangleFaceOrderDependsOnSide) {
  const NarrowPhaseShape t = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0});
  const auto first = triangle_face_feature(t, true, {0, 1, 0});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, 3u);
  expect_vec(first->corners[0].point, t.points[0]);
  expect_vec(first->corners[1].point, t.points[1]);
  expect_vec(first->corners[2].point, t.points[2]);
  expect_vec(first->corners[0].direction, {0, 0, 1});  // -e2

  const auto second = triangle_face_feature(t, false, {0, 1, 0});
  ASSERT_TRUE(second);
  expect_vec(second->corners[1].point, t.points[2]);
  expect_vec(second->corners[0].direction, t.edge_directions[0]);
  expect_vec(second->face_normal, {0, 1, 0});

  // At a cosine of exactly 0.95 the face no longer qualifies.
  EXPECT_FALSE(triangle_face_feature(t, true, {std::sqrt(1.0f - 0.9025f), 0.95f, 0}));
}

TEST(NarrowPhaseFeatures, TriangleLeadingVertexOrEdgeAcrossTheDirection) {
  const NarrowPhaseShape t = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0});
  const auto lead = support_feature_triangle(t, true, {0.6f, 0, -0.8f});
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->kind, kFeatureVertex);
  expect_vec(lead->vertex, t.points[2]);

  // Across the V0-V2 edge: an edge starting at V0 along e0.
  const auto edge = support_feature_triangle(t, true, {0, 0.3f, -0.954f});
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->kind, kFeatureEdge);
  expect_vec(edge->corners[0].point, t.points[0]);
  expect_vec(edge->corners[0].direction, t.edge_directions[0]);
  EXPECT_EQ(edge->corners[0].length, 4.0f);
}

TEST(NarrowPhaseFeatures, CylinderCapSideAndRim) {
  const NarrowPhaseShape c = cylinder(translation({0, 0, 0}), 2, 1);
  const auto cap = support_feature_cylinder(c, true, {0, 0, 1});
  ASSERT_TRUE(cap);
  EXPECT_EQ(cap->kind, 8u);
  expect_vec(cap->face_normal, {0, 0, 1});
  const float q = 0.70710677f;
  expect_vec(cap->corners[0].point, {-q, q, 2});  // listed from P3 = (-q, q)
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(cap->corners[i].length, std::sqrt(2.0f - std::sqrt(2.0f)), 1e-5f) << i;
  }
  const auto bottom = support_feature_cylinder(c, false, {0, 0, -1});
  ASSERT_TRUE(bottom);
  expect_vec(bottom->face_normal, {0, 0, -1});
  expect_vec(bottom->corners[0].point, {-q, q, -2});

  const auto side = support_feature_cylinder(c, true, {1, 0, 0});
  ASSERT_TRUE(side);
  EXPECT_EQ(side->kind, kFeatureEdge);
  EXPECT_EQ(side->corners[0].length, 4.0f);
  expect_vec(side->corners[0].direction, {0, 0, -1});

  const auto rim = support_feature_cylinder(c, true, {std::sqrt(0.75f), 0, 0.5f});
  ASSERT_TRUE(rim);
  EXPECT_EQ(rim->kind, kFeatureVertex);
  EXPECT_NEAR(rim->vertex.z, 2.0f, kTol);
  EXPECT_NEAR(std::hypot(rim->vertex.x, rim->vertex.y), 1.0f, kTol);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
