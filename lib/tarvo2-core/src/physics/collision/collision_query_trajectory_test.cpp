#include "lib/tarvo2-core/src/physics/collision/collision_query_trajectory.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "lib/tarvo2-core/testing/collision_world_fixture.hpp"

namespace tarvo2::core::physics::collision {
namespace {

using math::Vec3;
using testing::point;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The earliest sphere hit by sweeping every reference triangle.
SphereSweepResult brute_sweep(const std::vector<testing::Reference>& triangles, const Vec3& from,
                              const Vec3& to, float radius) {
  EarliestSweepHit best;
  const Vec3 motion{to.x - from.x, to.y - from.y, to.z - from.z};
  for (const auto& t : triangles) {
    std::array<Vec3, 3> v{};
    for (std::size_t k = 0; k < 3; ++k) v[k] = {t.vertices[k].x, t.vertices[k].y, t.vertices[k].z};
    sweep_world_triangle(best, from, motion, radius, v, t.surface);
  }
  return best.result();
}

TEST(TrajectoryQuery, HitTimesAlongSegments) {
  const auto at_end = segment_hit_time({1, 2, 3}, {0.5f, 0, 0}, {1.5f, 2, 3}).value();
  EXPECT_EQ(bits(at_end.collision_time), bits(0.016666668f));
  EXPECT_EQ(at_end.collision_frame, 1);
  const auto near = segment_hit_time({1, 2, 3}, {0.5f, 0, 0}, {1.00005f, 2, 3}).value();
  EXPECT_EQ(near.collision_time, 0.0f);
  EXPECT_EQ(near.collision_frame, 0);
  EXPECT_EQ(segment_hit_time({0, 0, 0}, {1e-30f, 0, 0}, {1e30f, 0, 0}).value().collision_frame, 0);
  EXPECT_FALSE(segment_hit_time({0, 0, 0}, {1e-3f, 0, 0}, {1e30f, 0, 0}));
}

TEST(TrajectoryQuery, SegmentTestsMatchBruteForceSweeps) {
  const testing::GroundWorld world;
  const TrajectorySource source{world.slots(), {}, true};
  std::mt19937 rng(3);
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    const LineTest line = testing::random_line(rng, 17.0f);
    const float radius = line.radius + 0.05f;
    const SegmentTrajectory seg{line.start, math::native_vector_sub(line.end, line.start), radius};
    const auto got = run_trajectory_test(seg, source).value();
    const SphereSweepResult expected = brute_sweep(world.triangles, {line.start.x, line.start.y, line.start.z},
                                                   {line.end.x, line.end.y, line.end.z}, radius);
    SCOPED_TRACE(::testing::Message() << "segment " << i);
    ASSERT_EQ(got.collision_time[0] >= 0.0f, expected.hit != 0);
    if (!expected.hit) continue;
    ++hits;
    EXPECT_EQ(bits(got.position.x), bits(expected.point.x));
    EXPECT_EQ(bits(got.position.y), bits(expected.point.y));
    EXPECT_EQ(bits(got.position.z), bits(expected.point.z));
    EXPECT_EQ(got.position.w_present, 0u);
  }
  EXPECT_GT(hits, 50);
}

TEST(TrajectoryQuery, BallisticDropLandsOnTheGround) {
  const testing::GroundWorld world;
  const TrajectorySource source{world.slots(), {}, true};
  BallisticTrajectory drop{point(5.3f, 2, 5.7f), point(0, 0, 0), point(0, -9.81f, 0), 2.0f, 0.5f, 0.1f, 0.1f};
  const auto got = run_trajectory_test(drop, source).value();
  EXPECT_EQ(got.position.y, 0.0f);
  EXPECT_EQ(got.normal.y, 1.0f);
  EXPECT_EQ(got.ground_normal.y, 1.0f);
  // The time the centre passes nearest the contact point, by ticks.
  EXPECT_GT(got.collision_time[0], 0.62f);
  EXPECT_LT(got.collision_time[0], 0.66f);
  EXPECT_EQ(got.collision_frame, static_cast<std::int32_t>(std::ceil(got.collision_time[0] * 59.999996f)));

  // Upward or no gravity: one chord from p to the end position.
  BallisticTrajectory flat = drop;
  flat.gravity = point(0, 0, 0);
  flat.velocity = point(0, -2, 0);
  flat.maximum_time = 1.0f;
  const auto chord = run_trajectory_test(flat, source).value();
  const SphereSweepResult expected = brute_sweep(world.triangles, {5.3f, 2, 5.7f}, {5.3f, 0, 5.7f}, 0.5f);
  ASSERT_TRUE(expected.hit);
  EXPECT_EQ(bits(chord.position.y), bits(expected.point.y));

  // No time, or a radius that is not a number: nothing is swept.
  for (const auto& [time, radius] : {std::pair{0.0f, 0.5f}, std::pair{-1.0f, 0.5f},
                                     std::pair{2.0f, std::numeric_limits<float>::quiet_NaN()}}) {
    BallisticTrajectory none = drop;
    none.maximum_time = time;
    none.radius = radius;
    EXPECT_EQ(run_trajectory_test(none, source).value().collision_frame, -1);
  }
}

// Two ballistic drops with the trace switched on: one lands, one starts
// under the ground and misses.
[[noreturn]] void traced_drops() {
  ::setenv("TARVO2_TRACE_TRAJECTORY", "", 1);
  ::unsetenv("TARVO2_LOG_ELAPSED");
  const testing::GroundWorld world;
  const TrajectorySource source{world.slots(), {}, true};
  BallisticTrajectory drop{point(5.5f, 2, 5.5f), point(0, 0, 0), point(0, -9.5f, 0), 2.0f, 0.5f, 0.25f, 0.125f};
  (void)run_trajectory_test(drop, source);
  drop.position = point(5.5f, -5, 5.5f);
  (void)run_trajectory_test(drop, source);
  std::exit(0);
}

// The switch is read once per process: the traced run happens in a fresh
// child that sets it first.
TEST(TrajectoryQueryDeathTest, BallisticTestsAreTracedWhenAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(traced_drops(), ::testing::ExitedWithCode(0),
              "ballistic query: p=\\[5\\.5, 2, 5\\.5\\] v=\\[0, 0, 0\\] g=\\[0, -9\\.5, 0\\] radius=0\\.5 "
              "duration=2 errors=\\(0\\.25, 0\\.125\\) result=Some\\(TrajectoryPredictionResult \\{ "
              "position: \\[5\\.5, 0, 5\\.5\\].*\n"
              "ballistic query: p=\\[5\\.5, -5, 5\\.5\\] .* result=None\n");
}

TEST(TrajectoryQuery, GroundNormalAveragesTheUpwardCandidates) {
  WorldTriangle flat{{Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{1, 0, 0}}, 0};
  WorldTriangle wall{{Vec3{0, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, 0};  // faces -x
  WorldTriangle tilted{{Vec3{0, 0, 0}, Vec3{0, 0, 1}, Vec3{1, 0.5f, 0}}, 0};
  EXPECT_EQ(ground_normal_from_triangles({0, -1, 0}, {}).y, 1.0f);
  const Vec3 one = ground_normal_from_triangles({1, 0, 0}, std::vector{wall, flat});
  EXPECT_EQ(one.y, 1.0f);  // the wall is far from the flat reference
  const Vec3 two = ground_normal_from_triangles({0, -1, 0}, std::vector{flat, tilted});
  EXPECT_GT(two.y, 0.95f);
  EXPECT_LT(two.x, 0.0f);
}

TEST(TrajectoryQuery, SlotRunsWriteResultsAndStopAtTheFailingTest) {
  testing::GroundWorld ground;
  testing::ObjectWorld dmos;
  dmos.add(testing::flat_ground_spec(2, 4.0f, 0.5f), 0.0f, 20.0f, 0.0f);
  dmos.add(testing::flat_ground_spec(2, 4.0f, 0.5f), 0.0f, 40.0f, 0.0f);
  DmoCollisionOwner owner = build_dmo_collision_owner({1, 2}, 4);
  owner.bodies = dmos.instances;
  CollisionQueryConfig config;
  for (auto& child : config.children) child = {{{2, 4}, {1, 4}, {2, 4}, {2, 1}}};
  auto world = construct_collision_query_world(owner, 1, config).value();
  auto lease = create_named_trajectory_query(world, owner, "LandingOnDeckManager::StartTrajectoryTest",
                                             kQueryDmo).value();
  ASSERT_TRUE(begin_collision_tests(world, lease));
  for (const float x : {21.0f, 60.0f, 41.0f}) {
    ASSERT_TRUE(push_collision_trajectory_test(world, lease,
                                               SegmentTrajectory{point(x, 2, 1), point(0, -2, 0), 0.1f}).value());
  }
  CollisionQueryChild& child = world.child(CollisionChild::kDmo);
  const TrajectorySource source{{}, owner.bodies, false};
  ASSERT_TRUE(run_trajectory_tests(child, lease.handles[0], source));
  ASSERT_TRUE(finish_collision_tests(world, lease));
  const auto first = nearest_collision_trajectory_hit(world, lease, 0).value();
  ASSERT_TRUE(first);
  EXPECT_NEAR(first->position.y, 0.5f, 1e-5f);  // through the placement
  EXPECT_FALSE(nearest_collision_trajectory_hit(world, lease, 1).value());
  EXPECT_TRUE(nearest_collision_trajectory_hit(world, lease, 2).value());

  // A broken body fails its test; earlier results stay, later ones are reset.
  owner.bodies[1].bounds = base::Err(ClusteredMeshError{ClusteredMeshError::InvalidBoundingBox{}});
  ASSERT_TRUE(begin_collision_tests(world, lease));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(push_collision_trajectory_test(world, lease,
                                               SegmentTrajectory{point(21, 2, 1), point(0, -2, 0), 0.1f}).value());
  }
  const TrajectorySource broken{{}, owner.bodies, false};
  const auto failed = run_trajectory_tests(child, lease.handles[0], broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().test, 0u);
  EXPECT_EQ(finish_collision_tests(world, lease).error().debug_form(),
            "Batch { child: Dmo, source: Incomplete { family: Trajectory, slot: 0, test: 0 } }");
  EXPECT_EQ(run_trajectory_tests(child, lease.handles[0], source).error().debug_form(),
            "State { actual: Running }");
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
