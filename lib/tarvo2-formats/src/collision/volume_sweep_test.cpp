#include "lib/tarvo2-formats/src/collision/volume_sweep.hpp"

#include <bit>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/collision/vec3.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::formats::collision {
namespace {

namespace t = tarvo2::formats::testing;

Volume volume_of(const t::VolumeSpec& spec) {
  return *read_volume(t::write_volume(spec));
}

std::uint32_t bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

TEST(VolumeSweep, SphereEntryStartInsideAndShortSweeps) {
  const auto sphere = volume_of(t::sphere_volume({0, 0, 0}, 1));
  const auto hit = sweep_sphere_against_volume(sphere, {-3, 0, 0}, {6, 0, 0}, 0.5f);
  ASSERT_TRUE(hit.hit);
  EXPECT_EQ(bits(hit.t), bits(0.25f));
  EXPECT_EQ(hit.position, (Vec3{-1.5f, 0, 0}));
  EXPECT_EQ(hit.normal, (Vec3{-1, 0, 0}));

  const auto inside = sweep_sphere_against_volume(sphere, {0, 0.5f, 0}, {6, 0, 0}, 0.0f);
  ASSERT_TRUE(inside.hit);
  EXPECT_EQ(inside.t, 0.0f);
  EXPECT_EQ(inside.normal, (Vec3{0, 1, 0}));

  EXPECT_FALSE(sweep_sphere_against_volume(sphere, {-1.1f, 0, 0}, {3e-4f, 0, 0}, 0).hit);
  EXPECT_FALSE(sweep_sphere_against_volume(sphere, {-3, 0, 0}, {-6, 0, 0}, 0).hit);
  EXPECT_FALSE(sweep_sphere_against_volume(sphere, {-3, 0, 0}, {6, 0, 0}, -0.1f).hit);
}

TEST(VolumeSweep, BoxSlabsInsideParallelAndRotated) {
  const auto box = volume_of(t::box_volume({0, 0, 0}, {1, 1, 1}));
  const auto face = line_against_volume(box, {-3, 0.2f, 0.1f}, {6, 0, 0});
  ASSERT_TRUE(face.hit);
  EXPECT_EQ(bits(face.t), bits(2.0f / 6.0f));
  EXPECT_EQ(face.normal, (Vec3{-1, 0, 0}));

  const auto inside = line_against_volume(box, {0.5f, 0, 0}, {0, 0, 2});
  ASSERT_TRUE(inside.hit);
  EXPECT_EQ(inside.t, 0.0f);
  EXPECT_EQ(inside.normal, (Vec3{0, 0, -1}));

  EXPECT_FALSE(line_against_volume(box, {-100, 1.5f, 0}, {200, 0, 0}).hit);

  // Turned a quarter about z: local x runs along world y.
  auto spec = t::box_volume({0, 0, 0}, {2, 0.5f, 1});
  spec.transform = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const auto turned = line_against_volume(volume_of(spec), {-3, 1.5f, 0}, {6, 0, 0});
  ASSERT_TRUE(turned.hit);
  EXPECT_EQ(bits(turned.t), bits(2.5f / 6.0f));
  EXPECT_EQ(turned.normal, (Vec3{-1, 0, 0}));
}

TEST(VolumeSweep, CylinderCapsAndSide) {
  const auto cylinder = volume_of(t::cylinder_volume({0, 0, 0}, 1, 0.5f));
  const auto up = line_against_volume(cylinder, {0.1f, 0, -3}, {0, 0, 6});
  ASSERT_TRUE(up.hit);
  EXPECT_EQ(bits(up.t), bits(2.0f / 6.0f));
  EXPECT_EQ(up.normal, (Vec3{0, 0, -1}));
  const auto side = line_against_volume(cylinder, {-3, 0, 0.5f}, {6, 0, 0});
  ASSERT_TRUE(side.hit);
  EXPECT_EQ(bits(side.t), bits(2.5f / 6.0f));
  EXPECT_EQ(side.normal, (Vec3{-1, 0, 0}));
  // Starting inside, the segment reports where it leaves through the side.
  const auto out = line_against_volume(cylinder, {0, 0, 0}, {2, 0, 0});
  ASSERT_TRUE(out.hit);
  EXPECT_EQ(bits(out.t), bits(0.25f));
}

TEST(VolumeSweep, KindsWithoutQueriesAreNeverHit) {
  for (const std::uint32_t kind : {0u, 2u, 3u, 6u, 9u}) {
    const auto v = volume_of(t::raw_volume({0, 0, 0}, kind, {0x3F800000, 0x3F800000, 0x3F800000}));
    EXPECT_FALSE(sweep_sphere_against_volume(v, {-3, 0, 0}, {6, 0, 0}, 1).hit) << kind;
  }
}

// Distance from p to the solid shape, for the reference below.
float box_distance(const Vec3& p, const Vec3& e) {
  Vec3 q;
  for (std::size_t k = 0; k < 3; ++k) q[k] = std::max(std::fabs(p[k]) - e[k], 0.0f);
  return std::sqrt(dot(q, q));
}
float cylinder_distance(const Vec3& p, float h, float c) {
  const float radial = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1]) - c, 0.0f);
  const float axial = std::max(std::fabs(p[2]) - h, 0.0f);
  return std::sqrt(radial * radial + axial * axial);
}

// The first t at which the sphere touches, by fine steps and bisection.
template <typename Distance>
std::optional<double> marched_touch(const Vec3& s, const Vec3& d, float R, Distance distance) {
  const auto touching = [&](double t) {
    const auto tf = static_cast<float>(t);
    return distance(s + tf * d) <= R;
  };
  if (touching(0)) return 0.0;
  constexpr int kSteps = 4000;
  for (int i = 1; i <= kSteps; ++i) {
    const double hi = static_cast<double>(i) / kSteps;
    if (!touching(hi)) continue;
    double lo = static_cast<double>(i - 1) / kSteps, top = hi;
    for (int k = 0; k < 30; ++k) {
      const double mid = (lo + top) / 2;
      (touching(mid) ? top : lo) = mid;
    }
    return top;
  }
  return std::nullopt;
}

TEST(VolumeSweep, RoundedShapesMatchAMarchedReference) {
  const Vec3 e{1.0f, 0.5f, 0.75f};
  const auto box = volume_of(t::box_volume({0, 0, 0}, e, 0.1f));
  const auto cylinder = volume_of(t::cylinder_volume({0, 0, 0}, 0.6f, 0.8f, 0.1f));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> at(-3.0f, 3.0f);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    const Vec3 s{at(rng), at(rng), at(rng)};
    const Vec3 target{at(rng) / 3, at(rng) / 3, at(rng) / 3};
    const Vec3 d = 1.5f * (target - s);
    const float r = 0.2f;
    const auto box_hit = sweep_sphere_against_volume(box, s, d, r);
    const auto box_ref =
        marched_touch(s, d, 0.3f, [&](const Vec3& p) { return box_distance(p, e); });
    ASSERT_EQ(box_hit.hit, box_ref.has_value()) << i;
    if (box_hit.hit) {
      EXPECT_NEAR(box_hit.t, *box_ref, 2e-4) << i;
      ++hits;
    }
    const auto cyl_hit = sweep_sphere_against_volume(cylinder, s, d, r);
    const auto cyl_ref =
        marched_touch(s, d, 0.3f, [&](const Vec3& p) { return cylinder_distance(p, 0.6f, 0.8f); });
    ASSERT_EQ(cyl_hit.hit, cyl_ref.has_value()) << i;
    if (cyl_hit.hit) {
      EXPECT_NEAR(cyl_hit.t, *cyl_ref, 2e-4) << i;
      EXPECT_NEAR(dot(cyl_hit.normal, cyl_hit.normal), 1.0f, 1e-5f);
    }
  }
  EXPECT_GT(hits, 100);
}

}  // namespace
}  // namespace tarvo2::formats::collision
