#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "lib/tarvo2-core/src/physics/collision/collision_line_profile.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_line_triangle.hpp"
#include "lib/tarvo2-core/src/physics/collision/native_unit_materialization.hpp"
#include "lib/tarvo2-core/testing/collision_ground_fixture.hpp"
#include "lib/tarvo2-core/testing/collision_world_fixture.hpp"
#include "lib/tarvo2-formats/testing/collision_writer.hpp"

namespace tarvo2::core::physics::collision {
namespace {

namespace ft = formats::testing;
using math::NativeVector;
using testing::BruteHit;
using testing::GroundWorld;
using testing::ObjectWorld;
using testing::brute_force;
using testing::point;
using testing::random_line;

TEST(CollisionMeshLine, GroundSweepMatchesBruteForceToTheBit) {
  const GroundWorld world;
  std::mt19937 rng(21);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    const LineTest line = random_line(rng, 17.0f);
    LineHit hit = fresh_line_hit();
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, line, hit));
    const BruteHit expected = brute_force(world.triangles, line);
    SCOPED_TRACE(::testing::Message() << "line " << i << " radius " << line.radius);
    ASSERT_EQ(hit.hit, expected.count > 0 ? 1u : 0u);
    EXPECT_EQ(hit.hit_count, expected.count);
    if (!hit.hit) continue;
    ++hits;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hit.parameter),
              std::bit_cast<std::uint32_t>(expected.parameter));
    // Equal parameters (a thick line starting against several triangles)
    // keep the first in sweep order, which is not the stored order.
    if (expected.ties == 1) {
      EXPECT_EQ(hit.instance_index, expected.instance);
    }
    EXPECT_FALSE(hit.owner);
  }
  EXPECT_GT(hits, 80);
}

TEST(CollisionMeshLine, ObjectSweepMatchesBruteForceAndHoldsOneOwnerReference) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(5, 10.0f, 0.0f), 0.0f, -1.0f, -1.0f);
  world.add(testing::ramp_rail_box_spec(), 0.4f, 1.0f, 2.0f);
  world.add(testing::ramp_rail_box_spec(), -1.1f, 6.0f, 7.0f);
  std::vector<long> baseline;
  for (const auto& instance : world.instances) baseline.push_back(instance.owner_token.use_count());
  std::mt19937 rng(4);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    const LineTest line = random_line(rng, 12.0f);
    auto got = run_collision_object_line_test(world.instances, line);
    ASSERT_TRUE(got);
    const BruteHit expected = brute_force(world.triangles, line);
    SCOPED_TRACE(::testing::Message() << "line " << i << " radius " << line.radius);
    ASSERT_EQ(got->hit, expected.count > 0 ? 1u : 0u);
    EXPECT_EQ(got->hit_count, expected.count);
    if (!got->hit) continue;
    ++hits;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got->parameter),
              std::bit_cast<std::uint32_t>(expected.parameter));
    if (expected.ties == 1) {
      EXPECT_EQ(got->instance_index, expected.instance);
      EXPECT_EQ(got->surface_id, expected.surface);
    }
    const auto& instance = world.instances[got->instance_index];
    EXPECT_EQ(got->owner, instance.owner_token);
    EXPECT_EQ(instance.owner_token.use_count(), baseline[got->instance_index] + 1);
  }
  EXPECT_GT(hits, 100);
  // Every reference a sweep took went with its record.
  for (std::size_t k = 0; k < world.instances.size(); ++k) {
    EXPECT_EQ(world.instances[k].owner_token.use_count(), baseline[k]);
  }
}

TEST(CollisionMeshLine, EqualParametersKeepTheFirstInstance) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  auto got = run_collision_object_line_test(world.instances, {point(1.3f, 1, 1.7f),
                                                              point(1.3f, -1, 1.7f), 0.0f});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->hit_count, 2u);
  EXPECT_EQ(got->instance_index, 0u);
  EXPECT_EQ(got->parameter, 0.5f);
  EXPECT_EQ(got->position.y, 0.0f);
  EXPECT_EQ(got->normal.y, 1.0f);
}

TEST(CollisionMeshLine, FailuresNameTheInstanceAndLeakNoReference) {
  ObjectWorld world;
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 0.0f, 0.0f);
  world.add(testing::flat_ground_spec(2, 4.0f), 0.0f, 50.0f, 50.0f);
  const long before = world.instances[0].owner_token.use_count();
  world.instances[1].bounds =
      base::Err(ClusteredMeshError{ClusteredMeshError::InvalidBoundingBox{}});
  const LineTest down{point(1.3f, 1, 1.7f), point(1.3f, -1, 1.7f), 0.0f};
  LineHit hit = fresh_line_hit();
  const auto failed = run_mesh_line_batch(world.instances, 5, down, hit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().instance_index, 6u);
  EXPECT_EQ(failed.error().debug_form(),
            "LineSweepError { instance_index: 6, error: Bounds(InvalidBoundingBox) }");
  hit = fresh_line_hit();
  EXPECT_EQ(world.instances[0].owner_token.use_count(), before);

  // A mesh whose cluster table is cut short fails in its walk.
  world.instances[1].bounds = world.instances[0].bounds;
  auto owner = std::make_shared<CollisionObjectOwner>(*world.instances[0].owner);
  auto& mesh = owner->object->meshes[0];
  mesh.header.cluster_count = 0;
  world.instances[0].owner = owner;
  const auto walk = run_collision_object_line_test(world.instances, down);
  ASSERT_FALSE(walk);
  const auto& inner = std::get<MeshLineError>(walk.error().error);
  EXPECT_EQ(inner.stage, MeshLineError::Stage::kWalk);

  // A line shorter than 2^-16 on every axis tests nothing at all.
  LineHit none = fresh_line_hit();
  EXPECT_TRUE(run_mesh_line_batch(world.instances, 0,
                                  {point(1, 1, 1), point(1.00001f, 1, 1), 0.0f}, none));
  EXPECT_EQ(none.hit, 0u);
}

TEST(CollisionLineProfile, CountsNestedScopesAndPrintsTheSummary) {
  const GroundWorld world;
  ::unsetenv("TARVO2_PROFILE_COLLISION");
  const auto inactive = begin_collision_line_profile("camera_drop");
  EXPECT_FALSE(inactive.active);
  EXPECT_FALSE(collision_line_profile_active());

  ::setenv("TARVO2_PROFILE_COLLISION", "", 1);
  const LineTest down{point(3.3f, 1, 2.7f), point(3.3f, -1, 2.7f), 0.0f};
  LineHit hit;
  ::testing::internal::CaptureStderr();
  const auto outer = begin_collision_line_profile("camera_positioner");
  ASSERT_TRUE(outer.active);
  ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, down, hit));
  {
    const auto inner = begin_collision_line_profile("camera_drop");
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0, down, hit));
    ASSERT_TRUE(sweep_static_line_instances(world.slots(), 0,
                                            {point(1, 1, 1), point(1, 1, 1), 0}, hit));
    const CollisionLineProfile counts = current_collision_line_profile();
    EXPECT_EQ(counts.collections, 2u);
    EXPECT_EQ(counts.meshes, 3u);
    EXPECT_EQ(counts.survivors, 1u);
    EXPECT_GT(counts.units, 0u);
    EXPECT_GT(counts.triangles, 0u);
    end_collision_line_profile(inner);
  }
  EXPECT_EQ(current_collision_line_profile().collections, 1u);
  end_collision_line_profile(outer);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ::unsetenv("TARVO2_PROFILE_COLLISION");
  EXPECT_FALSE(collision_line_profile_active());
  EXPECT_NE(printed.find("diagnostic line internals camera_drop: collections=2 meshes=3 survivors=1 units="),
            std::string::npos) << printed;
  EXPECT_NE(printed.find("diagnostic line internals camera_positioner: collections=1 meshes=3 survivors=1"),
            std::string::npos) << printed;
}

TEST(CollisionLineProfile, SummaryClampsNegativeRemaindersAndPrintsPlainDecimals) {
  CollisionLineProfile totals;
  totals.mesh = {0, 1'000'000};         // 1 ms in mesh tests
  totals.gp = {0, 800'000};             // but 1.5 ms measured inside them
  totals.intersection = {0, 700'000};
  EXPECT_EQ(collision_line_profile_summary("x", totals, std::chrono::microseconds(2500)),
            "diagnostic line internals x: collections=0 meshes=0 survivors=0 units=0 "
            "triangles=0 gp=0.8ms intersection=0.7ms mesh_other=0ms collection_other=1.5ms "
            "total=2.5ms");
  EXPECT_EQ(plain_decimal(0.000125), "0.000125");
  EXPECT_EQ(plain_decimal(1e21), "1000000000000000000000");
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
