#include "lib/tarvo2-core/src/physics/collision/narrow_phase_separation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"
#include "lib/tarvo2-core/src/physics/collision/narrow_phase_vector.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using namespace testing;

float gap_along(const NarrowPhaseShape& a, const NarrowPhaseShape& b, const Vec3& n) {
  const SupportInterval ia = support_interval(a, n);
  const SupportInterval ib = support_interval(b, n);
  return ib.min - ia.max;
}

// The largest gap over a dense, evenly spread set of directions, refined by
// a few rounds of local search: a lower bound of the true separation that is
// close to it.
float brute_force_separation(const NarrowPhaseShape& a, const NarrowPhaseShape& b) {
  constexpr int kSamples = 20000;
  const float golden = 3.14159265f * (3.0f - std::sqrt(5.0f));
  Vec3 best_n{0, 0, 1};
  float best = -INFINITY;
  for (int i = 0; i < kSamples; ++i) {
    const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / kSamples;
    const float r = std::sqrt(1.0f - y * y);
    const float phi = golden * static_cast<float>(i);
    const Vec3 n{r * std::cos(phi), y, r * std::sin(phi)};
    const float g = gap_along(a, b, n);
    if (g > best) {
      best = g;
      best_n = n;
    }
  }
  // Random nudges of shrinking size: the gap is a maximum over kinks, where
  // steps along fixed axes stall.
  std::mt19937 rng(99);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (float step = 0.05f; step > 1e-6f; step *= 0.7f) {
    for (int round = 0; round < 60; ++round) {
      Vec3 n{best_n.x + step * normal(rng), best_n.y + step * normal(rng),
             best_n.z + step * normal(rng)};
      const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = {n.x / l, n.y / l, n.z / l};
      const float g = gap_along(a, b, n);
      if (g > best) {
        best = g;
        best_n = n;
      }
    }
  }
  return best;
}

struct RandomShapes {
  std::mt19937 rng{1234};
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Vec3 unit() {
    for (;;) {
      const Vec3 v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      if (l > 0.1f && l <= 1.0f) return {v.x / l, v.y / l, v.z / l};
    }
  }
  math::Matrix4 pose(float spread) {
    return rotation(unit(), uniform(0, 6.28f),
                    {uniform(-spread, spread), uniform(-spread, spread), uniform(-spread, spread)});
  }
  NarrowPhaseShape make(NarrowPhaseShapeKind kind, float spread) {
    switch (kind) {
      case NarrowPhaseShapeKind::Sphere:
        return sphere({uniform(-spread, spread), uniform(-spread, spread), uniform(-spread, spread)},
                      0.5f);
      case NarrowPhaseShapeKind::Capsule:
        return capsule(pose(spread), uniform(0.3f, 1.5f), 0.2f);
      case NarrowPhaseShapeKind::Triangle: {
        const math::Matrix4 p = pose(spread);
        const auto at = [&](float x, float z) {
          const auto& r = p.rows;
          return Vec3{r[3].x + x * r[0].x + z * r[2].x, r[3].y + x * r[0].y + z * r[2].y,
                      r[3].z + x * r[0].z + z * r[2].z};
        };
        return triangle(at(uniform(-2, -0.5f), uniform(-2, -0.5f)), at(uniform(-2, 0), uniform(0.5f, 2)),
                        at(uniform(0.5f, 2), uniform(-1, 1)));
      }
      case NarrowPhaseShapeKind::Box:
        return box(pose(spread), {uniform(0.2f, 1.5f), uniform(0.2f, 1.5f), uniform(0.2f, 1.5f)});
      default:
        return cylinder(pose(spread), uniform(0.2f, 1.5f), uniform(0.3f, 1.2f));
    }
  }
};

// No direction the test can find may beat the query's axis by more than the
// search's own error: none at all for pairs whose candidates provably hold
// the best axis, a little for the cylinder pairs whose rim axes are found by
// an iterative search and miss deep overlaps by a few hundredths.
TEST(SeparationQuery, MatchesABruteForceAxisSearch) {
  using K = NarrowPhaseShapeKind;
  struct Pair {
    K a, b;
    bool complete;  // candidates provably contain the best axis when overlapping
  };
  const Pair pairs[] = {
      {K::Box, K::Box, true},           {K::Triangle, K::Box, true},
      {K::Box, K::Triangle, true},      {K::Sphere, K::Box, true},
      {K::Sphere, K::Sphere, true},     {K::Capsule, K::Capsule, true},
      {K::Capsule, K::Box, true},       {K::Triangle, K::Triangle, true},
      {K::Cylinder, K::Box, false},     {K::Cylinder, K::Triangle, false},
      {K::Cylinder, K::Sphere, false},  {K::Cylinder, K::Capsule, false},
      {K::Cylinder, K::Cylinder, false}, {K::Box, K::Cylinder, false},
  };
  RandomShapes gen;
  for (const Pair& p : pairs) {
    for (int trial = 0; trial < 12; ++trial) {
      const NarrowPhaseShape a = gen.make(p.a, 0.3f);
      const NarrowPhaseShape b = gen.make(p.b, 1.5f);
      const auto got = separation_query(a, b);
      ASSERT_TRUE(got) << int(p.a) << "/" << int(p.b);
      const Vec3& n = got->axis;
      ASSERT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-4f);
      EXPECT_NEAR(gap_along(a, b, n), got->separation, 1e-4f);
      const float brute = brute_force_separation(a, b);
      // The query's gap along its own unit axis bounds it by the truth; what
      // matters is that no direction does better.
      if (brute < 0.0f) {
        const float slack = p.complete ? 1e-5f : 0.08f;
        EXPECT_GE(got->separation, brute - slack)
            << int(p.a) << "/" << int(p.b) << " trial " << trial;
      } else if (p.complete && brute > 1e-2f && p.a != K::Sphere) {
        EXPECT_GT(got->separation, 0.0f) << int(p.a) << "/" << int(p.b) << " trial " << trial;
      }
    }
  }
}

TEST(SeparationQuery, SwappedPairsNegateTheAxis) {
  RandomShapes gen;
  using K = NarrowPhaseShapeKind;
  for (const auto& [ka, kb] : {std::pair{K::Box, K::Cylinder}, std::pair{K::Sphere, K::Cylinder},
                               std::pair{K::Box, K::Triangle}, std::pair{K::Triangle, K::Cylinder}}) {
    const NarrowPhaseShape a = gen.make(ka, 1);
    const NarrowPhaseShape b = gen.make(kb, 1);
    const auto ab = separation_query(a, b);
    const auto ba = separation_query(b, a);
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(std::bit_cast<uint32_t>(ab->separation), std::bit_cast<uint32_t>(ba->separation));
    EXPECT_EQ(ab->axis.x, -ba->axis.x);
    EXPECT_EQ(ab->axis.y, -ba->axis.y);
    EXPECT_EQ(ab->axis.z, -ba->axis.z);
  }
}

TEST(SeparationQuery, DegenerateCandidates) {
  // Coincident spheres have no candidate: the vertical axis with gap 0.
  const auto same = separation_query(sphere({1, 2, 3}, 1), sphere({1, 2, 3}, 2));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->axis.z, 1.0f);
  EXPECT_EQ(same->separation, 0.0f);

  const auto apart = separation_query(sphere({0, 0, 0}, 1), sphere({3, 0, 0}, 1));
  ASSERT_TRUE(apart);
  EXPECT_EQ(apart->axis.x, 1.0f);
  EXPECT_EQ(apart->separation, 3.0f);

  // Side by side along y: A's second face normal wins, pointing at B. The
  // parallel edges give NaN cross products that are never chosen.
  const auto boxes =
      separation_query(box(translation({0, 0, 0}), {1, 1, 1}), box(translation({0, 3, 0}), {1, 1, 1}));
  ASSERT_TRUE(boxes);
  EXPECT_EQ(boxes->axis.y, 1.0f);
  EXPECT_EQ(boxes->separation, 1.0f);

  // A sphere on the cylinder's axis line: only the axis is a candidate.
  const auto on_axis =
      cylinder_sphere_separation(cylinder(translation({0, 0, 0}), 1, 1), sphere({0, 0, 3}, 1));
  ASSERT_TRUE(on_axis);
  EXPECT_EQ(on_axis->axis.z, 1.0f);
  EXPECT_EQ(on_axis->separation, 2.0f);

  EXPECT_FALSE(box_box_candidate_axes(sphere({}, 1), box(translation({}), {1, 1, 1})));
  EXPECT_FALSE(best_separation_axis(sphere({}, 1), sphere({}, 1), CandidateAxes{}));
}

TEST(SeparationQuery, RimAxisOfASegmentAlongTheCylinderAxis) {
  // A segment parallel to the normal: t = 0 and the search starts at its end.
  const Vec3 axis = rim_segment_axis({0, 0, 0}, {0, 0, 1}, 1.0f, {3, 0, -1}, {3, 0, 1});
  EXPECT_NEAR(axis.x, 1.0f, 1e-6f);
  EXPECT_NEAR(axis.z, 0.0f, 1e-6f);
  // A segment crossing above the rim: the axis joins the rim to the segment.
  const Vec3 above = rim_segment_axis({0, 0, 0}, {0, 0, 1}, 1.0f, {-3, 1, 1}, {3, 1, 1});
  EXPECT_NEAR(above.z, 1.0f, 1e-5f);
}


// The separating-axis loop flushes shapes and candidates once up front; its
// gaps must still be those of the console dot products, denormals included.
TEST(SeparationQuery, GapsAreTheConsoleResultsWithDenormals) {
  const float tiny = 1e-39f;  // denormal
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const Vec3 v{u(rng), u(rng), u(rng)};
    const Vec3 w{u(rng) * tiny, u(rng), u(rng) * tiny};
    EXPECT_EQ(std::bit_cast<uint32_t>(np::dot(v, w)),
              std::bit_cast<uint32_t>(math::native_dot3_vec3(v, w)));
    EXPECT_EQ(std::bit_cast<uint32_t>(np::dot({tiny, tiny, -tiny}, {1e30f, 1e30f, 1e30f})),
              std::bit_cast<uint32_t>(math::native_dot3_vec3({tiny, tiny, -tiny}, {1e30f, 1e30f, 1e30f})));

    NarrowPhaseShape a = box(rotation({0, 1, 0}, u(rng), {u(rng) * tiny, 0.2f, 0}), {1, 1, 1});
    a.face_normals[1].x = tiny;
    const NarrowPhaseShape b = triangle({-3, 0, -3}, {-3, tiny, 3}, {3, 0, -3});
    CandidateAxes list;
    list.push({tiny, 1.0f, 0.0f});
    list.push({0.6f, 0.8f, -tiny});
    const auto got = best_separation_axis(a, b, list);
    ASSERT_TRUE(got);
    const SupportInterval ia = support_interval(a, got->axis);
    const SupportInterval ib = support_interval(b, got->axis);
    EXPECT_EQ(std::bit_cast<uint32_t>(got->separation), std::bit_cast<uint32_t>(ib.min - ia.max));
  }
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
