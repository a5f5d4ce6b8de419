#include "lib/tarvo2-core/src/physics/collision/narrow_phase_clipping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;

constexpr float kTol = 1e-5f;
const Vec3 kUp{0, 1, 0};

ContactFeature vertex(const Vec3& p) {
  ContactFeature f;
  f.vertex = p;
  return f;
}

ContactFeature edge(const Vec3& from, const Vec3& to) {
  ContactFeature f;
  f.kind = kFeatureEdge;
  const Vec3 d = np::sub(to, from);
  f.corners[0].point = from;
  f.corners[0].length = std::sqrt(np::length_sq(d));
  f.corners[0].direction = np::unit_above(d, 0.0f);
  return f;
}

// A regular polygon in the plane y = height with face normal n. Both faces
// of a pair run counter-clockwise about the pair axis, +y here: from +z
// towards +x.
ContactFeature polygon(int corners, float radius, float angle, float height, const Vec3& n,
                       float shift_x = 0.0f) {
  ContactFeature f;
  f.kind = static_cast<uint32_t>(corners);
  f.face_normal = n;
  std::vector<Vec3> p;
  for (int i = 0; i < corners; ++i) {
    const float a = angle + 6.2831853f * static_cast<float>(i) / static_cast<float>(corners);
    p.push_back({shift_x + radius * std::sin(a), height, radius * std::cos(a)});
  }
  for (int i = 0; i < corners; ++i) {
    FeatureCorner& c = f.corners[static_cast<std::size_t>(i)];
    const Vec3 d = np::sub(p[static_cast<std::size_t>((i + 1) % corners)], p[static_cast<std::size_t>(i)]);
    c.point = p[static_cast<std::size_t>(i)];
    c.length = std::sqrt(np::length_sq(d));
    c.direction = np::unit_above(d, 0.0f);
    c.side_normal = np::unit_above(np::cross(c.direction, kUp), 0.0f);
  }
  return f;
}

// A square of half side h: corners at (+-h, y, +-h).
ContactFeature square(float h, float height, float angle = 0.7853982f) {
  return polygon(4, h * std::sqrt(2.0f), angle, height, kUp);
}

TEST(FeatureClip, VertexCases) {
  const FeatureClip vv = clip_vertex_contacts(vertex({1, 2, 3}), vertex({4, 5, 6}), kUp);
  ASSERT_TRUE(vv.found);
  EXPECT_EQ(vv.count, 1);
  EXPECT_EQ(vv.points_b[0].z, 6.0f);

  // Over the middle of a face: the foot of the vertex; beyond an edge: the
  // point is pushed back onto that edge.
  const FeatureClip above = clip_vertex_contacts(square(1, 0), vertex({0.25f, 0.5f, 0.5f}), kUp);
  ASSERT_TRUE(above.found);
  EXPECT_NEAR(above.points_a[0].x, 0.25f, kTol);
  EXPECT_NEAR(above.points_a[0].y, 0.0f, kTol);
  const FeatureClip beyond = clip_vertex_contacts(square(1, 0), vertex({3, 0.5f, 5}), kUp);
  ASSERT_TRUE(beyond.found);
  EXPECT_NEAR(beyond.points_a[0].x, 1.0f, kTol);
  EXPECT_NEAR(beyond.points_a[0].z, 1.0f, kTol);
  EXPECT_EQ(beyond.points_b[0].x, 3.0f);

  EXPECT_FALSE(clip_vertex_contacts(edge({}, {1, 0, 0}), edge({}, {0, 0, 1}), kUp).found);
}

TEST(FeatureClip, EdgeCases) {
  const FeatureClip cross =
      clip_edge_edge_contacts(edge({-1, 0, 0}, {1, 0, 0}), edge({0, 1, -1}, {0, 1, 1}));
  ASSERT_EQ(cross.count, 1);
  EXPECT_NEAR(cross.points_a[0].x, 0.0f, kTol);
  EXPECT_NEAR(cross.points_b[0].y, 1.0f, kTol);
  // Crossing beyond an end: clamped on both edges.
  const FeatureClip past =
      clip_edge_edge_contacts(edge({-1, 0, 0}, {1, 0, 0}), edge({3, 1, -1}, {3, 1, 1}));
  ASSERT_EQ(past.count, 1);
  EXPECT_NEAR(past.points_a[0].x, 1.0f, kTol);
  EXPECT_NEAR(past.points_b[0].x, 3.0f, kTol);
  EXPECT_NEAR(past.points_b[0].z, 0.0f, kTol);

  const FeatureClip overlap =
      clip_parallel_edge_contacts(edge({0, 0, 0}, {2, 0, 0}), edge({1, 1, 0}, {3, 1, 0}), kUp);
  ASSERT_EQ(overlap.count, 2);
  EXPECT_NEAR(overlap.points_a[0].x, 1.0f, kTol);
  EXPECT_NEAR(overlap.points_a[1].x, 2.0f, kTol);
  EXPECT_NEAR(overlap.points_b[1].y, 1.0f, kTol);
  const FeatureClip gap =
      clip_parallel_edge_contacts(edge({0, 0, 0}, {2, 0, 0}), edge({3, 1, 0}, {5, 1, 0}), kUp);
  ASSERT_EQ(gap.count, 1);
  EXPECT_EQ(gap.points_a[0].x, 2.0f);
  EXPECT_EQ(gap.points_b[0].x, 3.0f);
  EXPECT_FALSE(clip_edge_edge_contacts(edge({}, {1, 0, 0}), edge({0, 1, 0}, {2, 1, 0})).found);
}

TEST(FeatureClip, EdgeAgainstFace) {
  // Across the face: cut where it leaves the side planes.
  const FeatureClip across = clip_face_edge_contacts(square(1, 0), edge({-3, 0.5f, 0.2f}, {3, 0.5f, 0.2f}), kUp);
  ASSERT_EQ(across.count, 2);
  EXPECT_NEAR(across.points_b[0].x, -1.0f, kTol);
  EXPECT_NEAR(across.points_b[1].x, 1.0f, kTol);
  EXPECT_NEAR(across.points_a[0].y, 0.0f, kTol);
  EXPECT_FALSE(across.normal_valid);

  // Outside and along one side: clamped into the face, normal across the edge.
  const FeatureClip along = clip_face_edge_contacts(square(1, 0), edge({-0.5f, 0.5f, 1.5f}, {0.5f, 0.5f, 1.5f}), kUp);
  ASSERT_EQ(along.count, 2);
  EXPECT_NEAR(along.points_a[0].z, 1.0f, kTol);
  EXPECT_TRUE(along.normal_valid);
  EXPECT_NEAR(along.clip_normal.z, -0.707107f, 1e-5f);
  EXPECT_NEAR(along.clip_normal.y, -0.707107f, 1e-5f);

  // A face seen edge-on along the axis has no point under the edge.
  ContactFeature edge_on = square(1, 0);
  edge_on.face_normal = {1, 0, 0};
  EXPECT_FALSE(clip_face_edge_contacts(edge_on, edge({-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}), kUp).found);
}

TEST(FeatureClip, FaceAgainstFace) {
  const ContactFeature under = square(1, 0);
  const ContactFeature small = polygon(4, 0.5f, 0.7853982f, 0.1f, {0, -1, 0});
  const FeatureClip inside = clip_face_face_contacts(under, small);
  ASSERT_TRUE(inside.found);
  EXPECT_EQ(inside.count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(inside.points_a[static_cast<std::size_t>(i)].y, 0.0f, kTol);

  // Equal squares turned 45 degrees apart: only edge intersections.
  const ContactFeature turned = polygon(4, std::sqrt(2.0f), 0.0f, 0.1f, {0, -1, 0});
  const FeatureClip star = clip_face_face_contacts(under, turned);
  ASSERT_TRUE(star.found);
  EXPECT_EQ(star.count, 8);
  for (int i = 0; i < 8; ++i) {
    const Vec3& p = star.points_a[static_cast<std::size_t>(i)];
    EXPECT_NEAR(std::max(std::fabs(p.x), std::fabs(p.z)), 1.0f, kTol);
  }

  // Faces side by side with no overlap: the polygon clip finds nothing and
  // the closest pair of sides answers, with a normal between them.
  const ContactFeature beside = polygon(4, std::sqrt(2.0f), 0.7853982f, 0.1f, {0, -1, 0}, 3.0f);
  EXPECT_FALSE(clip_polygons(under, beside).found);
  const FeatureClip fallback = clip_face_face_contacts(under, beside);
  ASSERT_TRUE(fallback.found);
  EXPECT_EQ(fallback.count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(fallback.points_a[static_cast<std::size_t>(i)].x, 1.0f, kTol);
    EXPECT_NEAR(fallback.points_b[static_cast<std::size_t>(i)].x, 2.0f, kTol);
  }
  EXPECT_TRUE(fallback.normal_valid);
  EXPECT_GT(fallback.clip_normal.x, 0.99f);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
