#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"

#include <bit>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/vec3.hpp"

namespace tarvo2::formats::collision {
namespace {

// Facing +z.
const Triangle kFloor{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0}};

std::uint32_t bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

TEST(TriangleGeometry, SegmentHitsOnlyFromTheFront) {
  const auto hit = segment_triangle_hit({0.5f, 0.5f, 1}, {0, 0, -4}, kFloor);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(bits(hit.t), bits(0.25f));
  EXPECT_EQ(hit.point, (Vec3{0.5f, 0.5f, 0}));
  EXPECT_EQ(hit.normal, (Vec3{0, 0, 1}));
  EXPECT_FALSE(segment_triangle_hit({0.5f, 0.5f, -3}, {0, 0, 4}, kFloor).hit);
  EXPECT_FALSE(segment_triangle_hit({0.5f, 0.5f, 1}, {4, 0, 0}, kFloor).hit);
  EXPECT_FALSE(segment_triangle_hit({1.5f, 1.5f, 1}, {0, 0, -4}, kFloor).hit);
  // Ending just short of the plane still reaches it within the tolerance.
  EXPECT_TRUE(segment_triangle_hit({0.5f, 0.5f, 1}, {0, 0, -0.999995f}, kFloor).hit);
}

TEST(TriangleGeometry, ClosestPointRegions) {
  struct Case {
    Vec3 x;
    Vec3 point;
    std::array<float, 3> weights;
  };
  const Case cases[] = {
      {{-1, -1, 3}, {0, 0, 0}, {1, 0, 0}},
      {{3, -1, 0}, {2, 0, 0}, {0, 1, 0}},
      {{-1, 3, 0}, {0, 2, 0}, {0, 0, 1}},
      {{1, -1, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}},
      {{-1, 0.5f, 0}, {0, 0.5f, 0}, {0.75f, 0, 0.25f}},
      {{2, 2, 0}, {1, 1, 0}, {0, 0.5f, 0.5f}},
      {{0.5f, 0.5f, 7}, {0.5f, 0.5f, 0}, {0.5f, 0.25f, 0.25f}},
  };
  for (const auto& c : cases) {
    const auto r = closest_point_on_triangle(c.x, kFloor);
    EXPECT_EQ(r.point, c.point) << c.x[0] << "," << c.x[1];
    EXPECT_EQ(r.weights, c.weights) << c.x[0] << "," << c.x[1];
  }
}

TEST(TriangleGeometry, BoxOverlapTouchingCounts) {
  const Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
  const Triangle on_face{Vec3{-0.5f, -0.5f, 1}, Vec3{0.5f, -0.5f, 1}, Vec3{0, 0.5f, 1}};
  EXPECT_TRUE(triangle_box_overlap(lo, hi, on_face));
  Triangle out = on_face;
  for (auto& v : out) v[2] += 1;
  EXPECT_FALSE(triangle_box_overlap(lo, hi, out));
  // A big triangle whose corners are all outside but which cuts the box.
  EXPECT_TRUE(triangle_box_overlap(lo, hi, {Vec3{-10, -10, 0}, Vec3{10, -10, 0}, Vec3{0, 10, 0}}));
  // Passing beside a corner: only an edge axis separates it.
  EXPECT_FALSE(triangle_box_overlap(lo, hi, {Vec3{2, 0.5f, 0}, Vec3{0.5f, 2, 0}, Vec3{2, 2, 5}}));
}

TEST(TriangleGeometry, SphereSweepSpecialCases) {
  // Radius 0 is the segment test; a negative radius never hits.
  const auto point = sweep_sphere_triangle({0.5f, 0.5f, 1}, {0, 0, -4}, 0, kFloor);
  ASSERT_TRUE(point);
  EXPECT_EQ(bits(point->time), bits(0.25f));
  EXPECT_EQ(point->weights, (std::array<float, 3>{0.5f, 0.25f, 0.25f}));
  EXPECT_FALSE(sweep_sphere_triangle({0.5f, 0.5f, 1}, {0, 0, -4}, -1, kFloor));
  // Resting on the face: not an overlap, but the face is met at time 0 even
  // when moving away.
  const auto resting = sweep_sphere_triangle({0.5f, 0.5f, 1}, {0, 0, 1}, 1, kFloor);
  ASSERT_TRUE(resting);
  EXPECT_EQ(resting->time, 0.0f);
  EXPECT_EQ(resting->normal, (Vec3{0, 0, 1}));
  EXPECT_EQ(resting->point, (Vec3{0.5f, 0.5f, 0}));
  // Overlapping at the start.
  const auto overlap = sweep_sphere_triangle({0.5f, 0.5f, 0.5f}, {0, 0, 1}, 1, kFloor);
  ASSERT_TRUE(overlap);
  EXPECT_EQ(overlap->time, 0.0f);
  // Parallel to the plane, towards the vertex at the origin.
  const auto corner = sweep_sphere_triangle({-3, -3, 0.5f}, {4, 4, 0}, 1, kFloor);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->weights, (std::array<float, 3>{1, 0, 0}));
}

// Reference: the first time the centre comes within the radius of the
// triangle, by steps and bisection.
std::optional<double> marched(const Vec3& c, const Vec3& d, float r, const Triangle& tri) {
  const auto touching = [&](double t) {
    const Vec3 at = c + static_cast<float>(t) * d;
    const Vec3 gap = at - closest_point_on_triangle(at, tri).point;
    return std::sqrt(dot(gap, gap)) <= r;
  };
  if (touching(0)) return 0.0;
  for (int i = 1; i <= 4000; ++i) {
    if (!touching(i / 4000.0)) continue;
    double lo = (i - 1) / 4000.0, hi = i / 4000.0;
    for (int k = 0; k < 30; ++k) ((touching((lo + hi) / 2)) ? hi : lo) = (lo + hi) / 2;
    return hi;
  }
  return std::nullopt;
}

TEST(TriangleGeometry, SphereSweepMatchesAMarchedReference) {
  const Triangle tri{Vec3{0, 0, 0}, Vec3{2, 0.3f, 0.2f}, Vec3{0.4f, 1.8f, -0.3f}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> at(-3, 3);
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 c{at(rng), at(rng), at(rng)};
    const Vec3 d = 1.6f * (Vec3{at(rng) / 3 + 0.8f, at(rng) / 3 + 0.6f, at(rng) / 4} - c);
    const auto hit = sweep_sphere_triangle(c, d, 0.4f, tri);
    const auto reference = marched(c, d, 0.4f, tri);
    ASSERT_EQ(hit.has_value(), reference.has_value()) << i;
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(hit->time, *reference, 2e-4) << i;
    const Vec3 centre = c + hit->time * d;
    const Vec3 touch = centre - 0.4f * hit->normal;
    EXPECT_NEAR(touch[0], hit->point[0], 1e-5f);
    EXPECT_NEAR(dot(hit->normal, hit->normal), 1.0f, 1e-5f);
  }
  EXPECT_GT(hits, 100);
}

}  // namespace
}  // namespace tarvo2::formats::collision
