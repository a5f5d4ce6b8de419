#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_activation.hpp"

#include <fmt/format.h>

#include <cmath>
#include <new>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {

using math::Vec3;
using K = RigidBodyPoolErrorKind;

namespace {

PoolResult<RigidBodySlot*> body(RigidBodyPool& pool, const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(check_rigid_body_handle(pool, h));
  return &pool.slots[h.id];
}

using Field = Vec3 RigidBodySlot::*;

PoolResult<void> store(RigidBodyPool& pool, const SimulationRigidBodyObservation& h, Field field,
                       const Vec3& value, bool drop_frame) {
  RigidBodySlot* slot = TARVO2_TRY(body(pool, h));
  slot->*field = value;
  if (drop_frame) pool.frame.reset();
  return base::Ok{};
}

void take_frame(RigidBodyPool& pool) {
  if (pool.next_frame != 0) pool.frame = pool.next_frame++;
}

}  // namespace

PoolResult<void> wake_rigid_body(RigidBodyPool& pool, const SimulationRigidBodyObservation& h) {
  RigidBodySlot* slot = TARVO2_TRY(body(pool, h));
  if ((slot->state & kStateMask) != kStateFrozen) {
    return base::Err(RigidBodyPoolError{K::kBodyNotFrozen, 0, slot->id, slot->state});
  }
  move_slot_to_list(pool, h.id, kActiveList);
  slot->state = kStateActive | (slot->state & kStateFlag);
  slot->quiet_frames = pool.freeze_frames - 1;
  pool.counts[kFrozenList] -= 1;
  pool.counts[kActiveList] += 1;
  return base::Ok{};
}

PoolResult<void> keep_rigid_body_awake(RigidBodyPool& pool,
                                       const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(body(pool, h))->quiet_frames = 0;
  return base::Ok{};
}

PoolResult<void> set_rigid_body_linear_velocity(RigidBodyPool& pool,
                                                const SimulationRigidBodyObservation& h,
                                                const Vec3& velocity) {
  return store(pool, h, &RigidBodySlot::linear_velocity, velocity, true);
}

PoolResult<void> write_rigid_body_linear_velocity(RigidBodyPool& pool,
                                                  const SimulationRigidBodyObservation& h,
                                                  const Vec3& velocity) {
  return store(pool, h, &RigidBodySlot::linear_velocity, velocity, false);
}

PoolResult<Vec3> rigid_body_angular_velocity(const RigidBodyPool& pool,
                                             const SimulationRigidBodyObservation& h) {
  TARVO2_TRY(check_rigid_body_handle(pool, h));
  return pool.slots[h.id].angular_velocity;
}

PoolResult<void> set_rigid_body_angular_velocity(RigidBodyPool& pool,
                                                 const SimulationRigidBodyObservation& h,
                                                 const Vec3& velocity) {
  return store(pool, h, &RigidBodySlot::angular_velocity, velocity, true);
}

PoolResult<void> write_rigid_body_angular_velocity(RigidBodyPool& pool,
                                                   const SimulationRigidBodyObservation& h,
                                                   const Vec3& velocity) {
  return store(pool, h, &RigidBodySlot::angular_velocity, velocity, false);
}

PoolResult<void> apply_rigid_body_impulse(RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h,
                                          const Vec3& impulse) {
  RigidBodySlot* slot = TARVO2_TRY(body(pool, h));
  // An infinite impulse on a body of inverse mass 0 would make 0 * inf = NaN.
  if (!std::isfinite(impulse.x) || !std::isfinite(impulse.y) || !std::isfinite(impulse.z)) {
    return base::Err(RigidBodyPoolError{K::kNonFiniteImpulse, 0, h.id, 0});
  }
  const float m = slot->inverse_inertia_world.scalar;
  Vec3& a = slot->acceleration;
  a.x = a.x + m * (impulse.x * kFramesPerSecond);
  a.y = a.y + m * (impulse.y * kFramesPerSecond);
  a.z = a.z + m * (impulse.z * kFramesPerSecond);
  slot->quiet_frames = 0;
  return base::Ok{};
}

void begin_rigid_body_frame(RigidBodyPool& pool, float time_step) {
  pool.time_step = time_step;
  pool.inverse_time_step = 1.0f / time_step;
  pool.frame.reset();
  take_frame(pool);
}

void ensure_rigid_body_frame(RigidBodyPool& pool) {
  if (!pool.frame) take_frame(pool);
}

std::optional<SimulationRigidBodyFrameIdentity> current_rigid_body_frame(
    const RigidBodyPool& pool) {
  return pool.frame;
}

std::string DynamicUpdatePlanError::message() const {
  switch (kind) {
    case Kind::kPool:
      return pool.message();
    case Kind::kAllocationFailed:
      return fmt::format("could not allocate DynamicUpdate plan for {} Active bodies",
                         active_count);
    case Kind::kPhaseIdentityExhausted:
      return "rigid-body DynamicUpdate phase identity space is exhausted";
  }
  return "DynamicUpdate plan error";
}

base::Result<DynamicUpdatePlan, DynamicUpdatePlanError> build_dynamic_update_plan(
    RigidBodyPool& pool) {
  using PlanError = DynamicUpdatePlanError;
  const auto pool_error = [](RigidBodyPoolError e) {
    return base::Err(PlanError{PlanError::Kind::kPool, e, 0});
  };
  if (auto valid = validate_rigid_body_pool(pool); !valid) return pool_error(valid.error());
  const uint32_t active = pool.counts[kActiveList];
  DynamicUpdatePlan plan{};
  try {
    plan.entries.reserve(active);
  } catch (const std::bad_alloc&) {
    return base::Err(PlanError{PlanError::Kind::kAllocationFailed, {}, active});
  }
  RigidBodyLink link = pool.anchors[kActiveList].head;
  for (uint32_t n = 0; n < active; ++n) {
    if (!link.names_slot()) base::panic("validated Active ring is shorter than its count");
    const uint32_t index = link.slot_index();
    auto inertia = read_slot_inertia(pool, index);
    if (!inertia) return pool_error(inertia.error());
    if (!*inertia) {
      return pool_error(RigidBodyPoolError{K::kActiveBodyMissingInertia, 0, index, 0});
    }
    plan.entries.push_back({index, **inertia});
    link = pool.slots[index].next;
  }
  if (!pool.frame) return pool_error(RigidBodyPoolError{K::kFrameIdentityExhausted, 0, 0, 0});
  if (pool.next_phase == 0)
    return base::Err(PlanError{PlanError::Kind::kPhaseIdentityExhausted, {}, 0});
  plan.phase = pool.next_phase++;
  plan.pool = &pool;
  plan.frame = *pool.frame;
  plan.time_step = pool.time_step;
  plan.inverse_time_step = pool.inverse_time_step;
  plan.gravity = pool.gravity;
  plan.freeze_frames = pool.freeze_frames;
  plan.solver_scale = pool.solver_scale;
  return plan;
}

}  // namespace tarvo2::core::physics::solver::bodies
