#include "lib/tarvo2-core/src/physics/solver/contacts/simulation_contact_feedback_phase.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/testing/solver/solver_world.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

using testing::ContactWorld;
using testing::must;
using Handle = SimulationRigidBodyObservation;

std::vector<uint32_t> active_ring(const bodies::RigidBodyPool& pool) {
  std::vector<uint32_t> slots;
  bodies::RigidBodyLink link = pool.anchors[bodies::kActiveList].head;
  while (link.names_slot()) {
    slots.push_back(link.slot_index());
    link = pool.slots[link.slot_index()].next;
  }
  return slots;
}

TEST(FreezeQuietBodies, FreezesAtMostOneHundredPerCallInRingOrder) {
  ContactWorld world(200);
  std::vector<Handle> boxes;
  for (int i = 0; i < 150; ++i) boxes.push_back(world.add_box({0, 1, 0}, 1));
  auto& pool = *world.pool;
  for (const Handle& h : boxes) pool.slots[h.id].quiet_frames = 40;
  pool.slots[boxes[3].id].quiet_frames = 39;  // one below the threshold stays
  pool.slots[boxes[5].id].state |= bodies::kStateFlag;

  EXPECT_EQ(must(freeze_quiet_bodies(pool, 40)), 100u);
  EXPECT_EQ(pool.counts[bodies::kFrozenList], 100u);
  EXPECT_EQ(pool.counts[bodies::kActiveList], 50u);
  EXPECT_EQ(pool.slots[boxes[3].id].state, bodies::kStateActive);
  EXPECT_EQ(pool.slots[boxes[5].id].state, bodies::kStateFrozen | bodies::kStateFlag);
  EXPECT_EQ(pool.slots[boxes[0].id].quiet_frames, pool.freeze_frames);
  // The first hundred captured are boxes 0..100 without box 3.
  EXPECT_EQ(pool.slots[boxes[100].id].state, bodies::kStateFrozen);
  EXPECT_EQ(pool.slots[boxes[101].id].state, bodies::kStateActive);
  const std::vector<uint32_t> left = active_ring(pool);
  ASSERT_EQ(left.size(), 50u);
  EXPECT_EQ(left[0], boxes[3].id);

  EXPECT_EQ(must(freeze_quiet_bodies(pool, 40)), 49u);
  EXPECT_EQ(active_ring(pool), std::vector<uint32_t>{boxes[3].id});
  EXPECT_TRUE(bodies::validate_rigid_body_pool(pool));
  // A threshold of 0 takes every Active body.
  EXPECT_EQ(must(freeze_quiet_bodies(pool, 0)), 1u);
}

TEST(ClearStaticSolverVelocities, ZeroesOnlyTheStaticBodiesRecords) {
  ContactWorld world;
  const Handle box = world.add_box({0, 1, 0}, 1);
  const Handle other_static = *must(bodies::insert_rigid_body(
      *world.pool, testing::placement({0, 0, 0}), nullptr, bodies::kInsertStatic));
  for (auto& r : world.pool->lanes) r.primary_linear = {1, 2, 3, 4};
  must(clear_static_solver_velocities(*world.pool));
  const bodies::SolverVelocityRecord zero{};
  EXPECT_EQ(std::memcmp(&world.pool->lanes[world.ground.id], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&world.pool->lanes[other_static.id], &zero, sizeof zero), 0);
  EXPECT_EQ(world.pool->lanes[box.id].primary_linear.y, 2.0f);
}

TEST(FeedbackPhase, StructureFaultsChangeNothing) {
  ContactWorld world;
  const Handle box = world.add_box({0, 1, 0}, 1);
  world.pool->slots[box.id].quiet_frames = 99;
  world.pool->lanes[world.ground.id].primary_linear.x = 5;
  world.pool->counts[bodies::kActiveList] += 1;  // a count the rings do not match
  world.pool->verified = false;
  EXPECT_FALSE(freeze_quiet_bodies(*world.pool, 0));
  EXPECT_FALSE(clear_static_solver_velocities(*world.pool));
  EXPECT_EQ(world.pool->slots[box.id].state, bodies::kStateActive);
  EXPECT_EQ(world.pool->lanes[world.ground.id].primary_linear.x, 5.0f);
}

TEST(ActualBodyAverageNormal, ReadsTheOwnersMeasurementUnderItsLock) {
  using Kind = BoardStateReadError::Kind;
  BoardSharedState state;
  state.owner = {7, 8};
  const auto missing = read_actual_body_average_normal({7, 8}, state);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::kMissing);
  EXPECT_EQ(missing.error().message(), "actual Body average normal");

  must(state.measurements.lock())->actual_body_average_normal = math::NativeVector{1, 0, 0, 1, 0};
  EXPECT_EQ(must(read_actual_body_average_normal({7, 8}, state)).y, 1.0f);
  EXPECT_EQ(read_actual_body_average_normal({7, 9}, state).error().kind, Kind::kForeignState);

  try {
    auto guard = must(state.measurements.lock());
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_actual_body_average_normal({7, 8}, state).error().kind, Kind::kPoisoned);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::contacts
