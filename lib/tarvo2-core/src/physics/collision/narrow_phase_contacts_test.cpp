#include "lib/tarvo2-core/src/physics/collision/narrow_phase_contacts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase_shapes_for_test.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using namespace testing;

constexpr float kTol = 2e-5f;
constexpr float kQuarter = 1.5707964f;
const TriangleAcceptance kParams{0.9f, 0.0f, false};

float depth(const NarrowPhaseManifold& m, std::size_t i) {
  const auto& p = m.pairs[i];
  return (p.point_b.x - p.point_a.x) * m.normal.x + (p.point_b.y - p.point_a.y) * m.normal.y +
         (p.point_b.z - p.point_a.z) * m.normal.z;
}

struct Expected {
  int count;
  Vec3 normal;
  float depth;
};

void expect_manifold(const NarrowPhaseManifold& m, const Expected& e, const char* name) {
  ASSERT_TRUE(m.present) << name;
  EXPECT_EQ(m.count, e.count) << name;
  EXPECT_NEAR(m.normal.x, e.normal.x, kTol) << name;
  EXPECT_NEAR(m.normal.y, e.normal.y, kTol) << name;
  EXPECT_NEAR(m.normal.z, e.normal.z, kTol) << name;
  for (int i = 0; i < m.count; ++i) {
    EXPECT_NEAR(depth(m, static_cast<std::size_t>(i)), e.depth, kTol) << name << " pair " << i;
  }
}

// Resting contacts with known answers: every shape sinks 0.1 into the ground
// (a large triangle in y = 0, or the top face of a large box).
TEST(ShapePairManifolds, RestingShapesOnTheGround) {
  const NarrowPhaseShape ground = ground_triangle();
  const NarrowPhaseShape slab = box(translation({0, -1, 0}), {5, 1, 5});
  const Vec3 up{0, 1, 0};
  struct Case {
    const char* name;
    NarrowPhaseShape shape;
    const NarrowPhaseShape* under;
    Expected expected;
  };
  const Case cases[] = {
      {"rounded box on a triangle", box(translation({0, 0.9f, 0}), {0.95f, 0.95f, 0.95f}, 0.05f),
       &ground, {4, up, 0.1f}},
      {"box on a box", box(translation({0, 0.9f, 0}), {1, 1, 1}), &slab, {4, up, 0.1f}},
      {"box on its edge", box(rotation({0, 0, 1}, kQuarter / 2, {0, std::sqrt(2.0f) - 0.1f, 0}), {1, 1, 1}),
       &slab, {2, up, 0.1f}},
      {"standing cylinder", cylinder(rotation({1, 0, 0}, -kQuarter, {0, 0.4f, 0}), 0.5f, 0.4f),
       &ground, {8, up, 0.1f}},
      {"lying cylinder", cylinder(rotation({0, 1, 0}, kQuarter, {0, 0.3f, 0}), 0.5f, 0.4f), &ground,
       {2, up, 0.1f}},
      {"lying capsule", capsule(rotation({0, 1, 0}, kQuarter, {0, 0.4f, 0}), 1, 0.5f), &ground,
       {2, up, 0.1f}},
      {"standing capsule", capsule(rotation({1, 0, 0}, -kQuarter, {0, 1.4f, 0}), 1, 0.5f), &ground,
       {1, up, 0.1f}},
  };
  for (const Case& c : cases) {
    const NarrowPhaseManifold m =
        collide_shape_with_ground(c.shape, {1, 2}, *c.under, {3, 4}, 0.0f, kParams);
    expect_manifold(m, c.expected, c.name);
    EXPECT_EQ(m.ids_a[1], 2u);
    EXPECT_EQ(m.ids_b[0], 3u);
  }
}

TEST(ShapePairManifolds, ContactPointsSitWhereTheShapesMeet) {
  const NarrowPhaseManifold m = collide_shape_with_ground(
      box(translation({0, 0.9f, 0}), {0.95f, 0.95f, 0.95f}, 0.05f), {}, ground_triangle(), {}, 0.0f,
      kParams);
  ASSERT_EQ(m.count, 4);
  std::vector<std::pair<float, float>> corners;
  for (int i = 0; i < 4; ++i) {
    const auto& p = m.pairs[static_cast<std::size_t>(i)];
    EXPECT_NEAR(p.point_a.y, -0.1f, kTol);  // the rounded box's bottom
    EXPECT_NEAR(p.point_b.y, 0.0f, kTol);
    corners.emplace_back(p.point_a.x, p.point_a.z);
  }
  std::sort(corners.begin(), corners.end());
  const std::vector<std::pair<float, float>> want{
      {-0.95f, -0.95f}, {-0.95f, 0.95f}, {0.95f, -0.95f}, {0.95f, 0.95f}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].first, want[i].first, kTol);
    EXPECT_NEAR(corners[i].second, want[i].second, kTol);
  }

  const NarrowPhaseManifold edge = collide_shape_pair(
      box(rotation({0, 0, 1}, kQuarter / 2, {0, std::sqrt(2.0f) - 0.1f, 0}), {1, 1, 1}), {},
      box(translation({0, -1, 0}), {5, 1, 5}), {}, 0.0f, kParams);
  ASSERT_EQ(edge.count, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(edge.pairs[static_cast<std::size_t>(i)].point_a.x, 0.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(edge.pairs[static_cast<std::size_t>(i)].point_a.z), 1.0f, kTol);
  }
}

TEST(ShapePairManifolds, SpheresAndThePredictionDistance) {
  struct Case {
    float apart;
    float prediction;
    bool present;
    float first_x, second_x;
  };
  const Case cases[] = {
      {1.5f, 0.0f, true, 1.0f, 0.5f},
      {2.5f, 0.4f, false, 0, 0},
      {2.5f, 0.5f, true, 1.0f, 1.5f},
  };
  for (const Case& c : cases) {
    const NarrowPhaseManifold m = collide_shape_pair(sphere({0, 0, 0}, 1), {}, sphere({c.apart, 0, 0}, 1),
                                                     {}, c.prediction, kParams);
    ASSERT_EQ(m.present, c.present) << c.apart << " " << c.prediction;
    if (!c.present) continue;
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.pairs[0].point_a.x, c.first_x);
    EXPECT_EQ(m.pairs[0].point_b.x, c.second_x);
    EXPECT_EQ(m.normal.x, -1.0f);
  }
}

TEST(ShapePairManifolds, OneSidedGroundRejectsContactsFromBelow) {
  const NarrowPhaseShape ground = ground_triangle(kTriangleOneSided);
  const NarrowPhaseShape below = box(translation({0, -0.9f, 0}), {1, 1, 1});
  EXPECT_FALSE(collide_shape_with_ground(below, {}, ground, {}, 0.0f, kParams).present);
  EXPECT_FALSE(collide_shape_pair(ground, {}, below, {}, 0.0f, kParams).present);
  const NarrowPhaseShape above = box(translation({0, 0.9f, 0}), {1, 1, 1});
  EXPECT_TRUE(collide_shape_with_ground(above, {}, ground, {}, 0.0f, kParams).present);
}

TEST(PairContacts, SeparatedShapesAndClipKinds) {
  const PairContacts far = generate_pair_contacts(sphere({0, 0, 0}, 1), sphere({5, 0, 0}, 1), 2.0f);
  EXPECT_EQ(far.status, PairContactStatus::Separated);
  EXPECT_EQ(far.count, 0);

  // Crossed capsules meet at one point, parallel ones along an overlap.
  const NarrowPhaseShape along_x = capsule(rotation({0, 1, 0}, kQuarter, {0, 0, 0}), 1, 0.5f);
  const PairContacts crossed =
      generate_pair_contacts(along_x, capsule(translation({0, 0.8f, 0}), 1, 0.5f), 1.0f);
  ASSERT_EQ(crossed.status, PairContactStatus::Touching);
  EXPECT_EQ(crossed.count, 1);
  EXPECT_NEAR(crossed.normal.y, 1.0f, kTol);

  const PairContacts parallel = generate_pair_contacts(
      along_x, capsule(rotation({0, 1, 0}, kQuarter, {1, 0.8f, 0}), 1, 0.5f), 1.0f);
  ASSERT_EQ(parallel.status, PairContactStatus::Touching);
  ASSERT_EQ(parallel.count, 2);
  EXPECT_NEAR(std::min(parallel.points_a[0].x, parallel.points_a[1].x), 0.0f, kTol);
  EXPECT_NEAR(std::max(parallel.points_a[0].x, parallel.points_a[1].x), 1.0f, kTol);

  // A capsule on a box face: the edge's points stay on the capsule after the
  // face-edge exchange.
  const PairContacts on_box =
      generate_pair_contacts(along_x, box(translation({0, -1.3f, 0}), {3, 1, 3}), 1.0f);
  ASSERT_EQ(on_box.status, PairContactStatus::Touching);
  ASSERT_EQ(on_box.count, 2);
  EXPECT_NEAR(on_box.points_a[0].y, 0.0f, kTol);
  EXPECT_NEAR(on_box.points_b[0].y, -0.3f, kTol);
}

TEST(TriangleAcceptance, ShallowEdgeContactSnapsToTheFace) {
  const NarrowPhaseShape t = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0},
                                      kTriangleAdjacency | kTriangleOneSided, {0, 0, 0.5f});
  const float l = std::sqrt(0.95f * 0.95f + 0.312f * 0.312f);
  struct Case {
    float value;
    bool accepted;
  };
  for (const Case c : {Case{0.5f, true}, Case{0.0005f, false}, Case{0.95f, false}}) {
    NarrowPhaseShape tri = t;
    tri.edge_values[2] = c.value;
    Vec3 normal{0, 0.95f / l, -0.312f / l};  // out across the V2-V0 edge
    std::array<Vec3, kMaxClipPoints> pa{}, pb{};
    pa[0] = {1, 0, 0.1f};
    pb[0] = {1, 0.5f, -0.05f};
    int32_t count = 1;
    const TriangleVerdict v = accept_triangle_contact(tri, normal, false, pa, pb, count, kParams);
    EXPECT_TRUE(v.applicable);
    EXPECT_EQ(v.accepted, c.accepted) << c.value;
    if (!c.accepted) continue;
    EXPECT_EQ(normal.y, 1.0f);
    EXPECT_EQ(normal.z, 0.0f);
    EXPECT_EQ(pa[0].y, 0.0f);
    EXPECT_EQ(pa[0].z, -0.05f);
  }
}

TEST(TriangleAcceptance, FlagsWithoutAdjacency) {
  const NarrowPhaseShape plain = triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0});
  const NarrowPhaseShape flagged =
      triangle({0, 0, 0}, {0, 0, 2}, {4, 0, 0}, kTriangleEdge2 | kTriangleVertex0);
  const float l = std::sqrt(0.5f);
  struct Case {
    const char* name;
    const NarrowPhaseShape* t;
    Vec3 normal;
    bool accepted;
  };
  const Case cases[] = {
      {"face", &plain, {0, 1, 0}, true},
      {"unflagged edge", &plain, {0, l, -l}, false},
      {"flagged edge", &flagged, {0, l, -l}, true},
      {"clear vertex", &plain, {-0.5f, 0.5f, -l}, true},
      {"flagged vertex", &flagged, {-0.5f, 0.5f, -l}, false},
  };
  for (const Case& c : cases) {
    Vec3 normal = c.normal;
    std::array<Vec3, kMaxClipPoints> pa{}, pb{};
    int32_t count = 1;
    const TriangleVerdict v = accept_triangle_contact(*c.t, normal, false, pa, pb, count, kParams);
    EXPECT_TRUE(v.applicable) << c.name;
    EXPECT_EQ(v.accepted, c.accepted) << c.name;
  }
  Vec3 n{0, 1, 0};
  std::array<Vec3, kMaxClipPoints> pa{}, pb{};
  int32_t count = 1;
  EXPECT_FALSE(accept_triangle_contact(sphere({}, 1), n, false, pa, pb, count, kParams).applicable);
}

// Overflowing geometry makes a non-finite axis; the pair is dropped and
// counted instead of handing NaN to the solver.
TEST(ShapePairManifolds, NonFinitePairsAreDroppedAndCounted) {
  NarrowPhaseCounters counters;
  const NarrowPhaseManifold m = collide_shape_pair(sphere({-3e38f, 0, 0}, 1), {}, sphere({3e38f, 0, 0}, 1),
                                                   {}, 0.0f, kParams, &counters);
  EXPECT_FALSE(m.present);
  EXPECT_EQ(counters.non_finite_pairs, 1u);
}

// The same pairs listed in any order (as they come from pointer-keyed sets)
// give the same manifolds in the same order.
TEST(ShapePairManifolds, CandidateOrderFollowsShapeIds) {
  std::vector<NarrowPhaseShape> boxes;
  for (int i = 0; i < 5; ++i) boxes.push_back(box(translation({3.0f * static_cast<float>(i), 0.9f, 0}), {1, 1, 1}));
  const NarrowPhaseShape ground = ground_triangle();
  std::vector<ShapePairCandidate> candidates;
  for (uint32_t i = 0; i < 5; ++i) {
    candidates.push_back({&boxes[i], {7 - i, 0}, &ground, {0, 0}});
  }
  const auto run = [&](std::vector<ShapePairCandidate> list) {
    std::vector<NarrowPhaseManifold> out;
    NarrowPhaseCounters counters;
    collide_shape_pairs(list, true, 0.0f, kParams, out, counters);
    std::vector<std::pair<uint32_t, float>> summary;
    for (const auto& m : out) summary.emplace_back(m.ids_a[0], m.pairs[0].point_a.x);
    return summary;
  };
  const auto forward = run(candidates);
  std::reverse(candidates.begin(), candidates.end());
  std::swap(candidates[1], candidates[3]);
  EXPECT_EQ(run(candidates), forward);
  ASSERT_EQ(forward.size(), 5u);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
