#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tarvo2::core::physics::solver::bodies {
namespace {

using math::Matrix4;
using Handle = SimulationRigidBodyObservation;
using K = RigidBodyPoolErrorKind;
using PlanKind = DynamicUpdatePlanError::Kind;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

const Matrix4 kIdentity{{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}};

std::shared_ptr<const SimulationInertia> inertia(float inverse_mass) {
  return std::make_shared<const SimulationInertia>(
      SimulationInertia{{1, 1, 1}, inverse_mass, 0, 0, 0, 0, 0});
}

RigidBodyPool pool_of(uint64_t capacity) {
  auto pool = new_rigid_body_pool(capacity);
  if (!pool) throw std::runtime_error(pool.error().message());
  return std::move(pool).value();
}

Handle insert(RigidBodyPool& pool, uint32_t kind, float inverse_mass = 0.5f) {
  auto h = insert_rigid_body(pool, kIdentity, inertia(inverse_mass), kind);
  if (!h || !*h) throw std::runtime_error("insertion failed");
  return **h;
}

RigidBodyPoolError pool_failure(const PoolResult<void>& r) {
  return r ? RigidBodyPoolError{} : r.error();
}

TEST(RigidBodyActivation, Waking) {
  RigidBodyPool pool = pool_of(4);
  const Handle active = insert(pool, 4);
  const Handle frozen = insert(pool, kInsertFrozen);
  const Handle flagged = insert(pool, kInsertFrozen);
  const Handle fixed = insert(pool, kInsertStatic);
  pool.slots[flagged.id].state |= kStateFlag;

  ASSERT_TRUE(wake_rigid_body(pool, frozen));
  ASSERT_TRUE(wake_rigid_body(pool, flagged));
  EXPECT_EQ(*rigid_body_state_flags(pool, frozen), 4u);
  EXPECT_EQ(*rigid_body_state_flags(pool, flagged), 12u);
  EXPECT_EQ(read_rigid_body_state(pool, flagged)->quiet_frames, 29u);
  EXPECT_EQ(pool.counts, (std::array<uint32_t, 4>{0, 1, 0, 3}));
  EXPECT_TRUE(validate_rigid_body_pool(pool));

  for (const auto& [h, state] : {std::pair{active, 0x4u}, {flagged, 0xcu}, {fixed, 0x1u}}) {
    EXPECT_EQ(pool_failure(wake_rigid_body(pool, h)),
              (RigidBodyPoolError{K::kBodyNotFrozen, 0, h.id, state}));
  }
}

TEST(RigidBodyActivation, FrameIdentity) {
  RigidBodyPool pool = pool_of(1);
  const Handle h = insert(pool, 4);
  EXPECT_EQ(current_rigid_body_frame(pool), 1u);
  begin_rigid_body_frame(pool, 0.0f);
  EXPECT_EQ(current_rigid_body_frame(pool), 2u);
  EXPECT_EQ(bits(pool.inverse_time_step), bits(std::numeric_limits<float>::infinity()));
  begin_rigid_body_frame(pool, 0.25f);
  EXPECT_EQ(bits(pool.inverse_time_step), bits(4.0f));

  // Inside the frame: kept. From outside the solver: dropped until renewed.
  ASSERT_TRUE(write_rigid_body_linear_velocity(pool, h, {1, 2, 3}));
  ASSERT_TRUE(write_rigid_body_angular_velocity(pool, h, {4, 5, 6}));
  EXPECT_EQ(current_rigid_body_frame(pool), 3u);
  ASSERT_TRUE(set_rigid_body_angular_velocity(pool, h, {7, 8, 9}));
  EXPECT_FALSE(current_rigid_body_frame(pool));
  auto stale = build_dynamic_update_plan(pool);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, PlanKind::kPool);
  EXPECT_EQ(stale.error().pool.kind, K::kFrameIdentityExhausted);
  ensure_rigid_body_frame(pool);
  EXPECT_EQ(current_rigid_body_frame(pool), 4u);
  ensure_rigid_body_frame(pool);
  EXPECT_EQ(current_rigid_body_frame(pool), 4u);
  EXPECT_TRUE(build_dynamic_update_plan(pool));

  ASSERT_TRUE(set_rigid_body_linear_velocity(pool, h, {1, 1, 1}));
  EXPECT_FALSE(current_rigid_body_frame(pool));
  EXPECT_EQ(bits(rigid_body_linear_velocity(pool, h)->x), bits(1.0f));

  pool.next_frame = 0;
  begin_rigid_body_frame(pool, 1.0f);
  EXPECT_FALSE(current_rigid_body_frame(pool));
  EXPECT_EQ(pool.next_frame, 0u);
}

TEST(RigidBodyActivation, AngularVelocityReadsTheSlot) {
  RigidBodyPool pool = pool_of(1);
  const Handle h = insert(pool, 4);
  ASSERT_TRUE(write_rigid_body_angular_velocity(pool, h, {1, 0, 0}));
  DynamicUpdate staged{};
  staged.handle = h;
  staged.angular_velocity = {5, 0, 0};
  pool.staged_updates.push_back(staged);
  EXPECT_EQ(bits(rigid_body_angular_velocity(pool, h)->x), bits(1.0f));
}

TEST(RigidBodyActivation, Impulses) {
  RigidBodyPool pool = pool_of(3);
  const Handle light = insert(pool, 4, 0.5f);
  const Handle fixed_mass = insert(pool, kInsertFrozen, 0.0f);
  pool.slots[light.id].quiet_frames = 7;
  pool.slots[fixed_mass.id].quiet_frames = 7;

  // 0.5 * (1 * 59.9999962) added to the gravity of -600 on y.
  ASSERT_TRUE(apply_rigid_body_impulse(pool, light, {1, 2, 0}));
  auto state = read_rigid_body_state(pool, light);
  EXPECT_EQ(bits(state->acceleration.x), bits(29.9999981f));
  EXPECT_EQ(bits(state->acceleration.y), bits(-600.0f + 59.9999962f));
  EXPECT_EQ(bits(state->acceleration.z), bits(0.0f));
  EXPECT_EQ(state->quiet_frames, 0u);

  // Inverse mass 0: no change, but kept awake; still Frozen.
  ASSERT_TRUE(apply_rigid_body_impulse(pool, fixed_mass, {1e30f, -1e30f, 3}));
  state = read_rigid_body_state(pool, fixed_mass);
  EXPECT_EQ(bits(state->acceleration.x), bits(0.0f));
  EXPECT_EQ(bits(state->acceleration.y), bits(-600.0f));
  EXPECT_EQ(state->quiet_frames, 0u);
  EXPECT_EQ(state->state, kStateFrozen);

  // A non-finite impulse would put NaN into a massless body: refused.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const math::Vec3& j : {math::Vec3{inf, 0, 0}, math::Vec3{0, nan, 0}}) {
    EXPECT_EQ(pool_failure(apply_rigid_body_impulse(pool, fixed_mass, j)).kind,
              K::kNonFiniteImpulse);
  }
  state = read_rigid_body_state(pool, fixed_mass);
  EXPECT_EQ(bits(state->acceleration.x), bits(0.0f));
  EXPECT_EQ(bits(state->acceleration.y), bits(-600.0f));

  ASSERT_TRUE(keep_rigid_body_awake(pool, light));
}

TEST(DynamicUpdatePlan, EntriesFollowTheActiveRing) {
  RigidBodyPool pool = pool_of(4);
  const Handle frozen = insert(pool, kInsertFrozen, 0.25f);
  const Handle a = insert(pool, 4, 0.5f);
  insert(pool, kInsertStatic);
  const Handle b = insert(pool, 4, 1.0f);
  ASSERT_TRUE(wake_rigid_body(pool, frozen));  // joins at the tail
  pool.solver_scale = 0.5f;
  begin_rigid_body_frame(pool, 0.5f);

  auto plan = build_dynamic_update_plan(pool);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->entries.size(), 3u);
  EXPECT_EQ(plan->entries[0].slot, a.id);
  EXPECT_EQ(plan->entries[1].slot, b.id);
  EXPECT_EQ(plan->entries[2].slot, frozen.id);
  EXPECT_EQ(bits(plan->entries[2].inertia.inverse_mass), bits(0.25f));
  EXPECT_EQ(plan->frame, 2u);
  EXPECT_EQ(plan->phase, 1u);
  EXPECT_EQ(plan->pool, &pool);
  EXPECT_EQ(bits(plan->inverse_time_step), bits(2.0f));
  EXPECT_EQ(bits(plan->solver_scale), bits(0.5f));
  EXPECT_EQ(bits(plan->gravity.y), bits(-600.0f));
  EXPECT_EQ(plan->freeze_frames, 30u);
}

TEST(DynamicUpdatePlan, Failures) {
  RigidBodyPool pool = pool_of(2);
  // An empty plan is valid and still takes a phase.
  auto empty = build_dynamic_update_plan(pool);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  EXPECT_EQ(empty->phase, 1u);

  // Mutable inertia is read under its lock.
  const Handle h = insert(pool, 4);
  auto record = make_mutable_inertia({pool.authority, std::nullopt, {{2, 2, 2}, 3, 0, 0, 0, 0, 0}});
  ASSERT_TRUE(retain_rigid_body_mutable_inertia(pool, h, record));
  auto plan = build_dynamic_update_plan(pool);
  ASSERT_TRUE(plan);
  EXPECT_EQ(bits(plan->entries[0].inertia.inverse_mass), bits(3.0f));
  EXPECT_EQ(plan->phase, 2u);

  const auto bodiless = insert_rigid_body(pool, kIdentity, nullptr, 4);
  ASSERT_TRUE(bodiless && *bodiless);
  auto missing = build_dynamic_update_plan(pool);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (DynamicUpdatePlanError{
                PlanKind::kPool, {K::kActiveBodyMissingInertia, 0, (*bodiless)->id, 0}, 0}));
  EXPECT_EQ(missing.error().message(), "active rigid-body slot 1 has no inertia");
  ASSERT_TRUE(remove_rigid_body(pool, **bodiless));

  pool.next_phase = 0;
  auto exhausted = build_dynamic_update_plan(pool);
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().kind, PlanKind::kPhaseIdentityExhausted);

  pool.next_phase = 9;
  pool.counts[kActiveList] += 1;
  pool.verified = false;
  auto corrupt = build_dynamic_update_plan(pool);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().pool.kind, K::kCorruptStructure);
  EXPECT_EQ(pool.next_phase, 9u);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
