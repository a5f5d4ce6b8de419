#pragma once

// Per-body changes of motion and activity (waking, keeping awake, velocity
// setters, impulses) and the pool's frame bookkeeping: the frame identity
// names the body states a frame's islands and plans were built from. It is
// renewed at each physics frame and dropped whenever a velocity is changed
// from outside the solver, so everything bound to the old frame reads as
// stale. The DynamicUpdate plan lists the frame's Active bodies with their
// mass data and the frame's settings.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

// Per-second quantities from per-frame ones: the float just below 60.
inline constexpr float kFramesPerSecond = 59.9999962f;

PoolResult<void> wake_rigid_body(RigidBodyPool& pool, const SimulationRigidBodyObservation& h);
PoolResult<void> keep_rigid_body_awake(RigidBodyPool& pool,
                                       const SimulationRigidBodyObservation& h);

// The `set_` forms drop the pool's frame (a change from outside the solver);
// the `write_` forms keep it.
PoolResult<void> set_rigid_body_linear_velocity(RigidBodyPool& pool,
                                                const SimulationRigidBodyObservation& h,
                                                const math::Vec3& velocity);
PoolResult<void> write_rigid_body_linear_velocity(RigidBodyPool& pool,
                                                  const SimulationRigidBodyObservation& h,
                                                  const math::Vec3& velocity);
// The slot's value, never a staged one.
PoolResult<math::Vec3> rigid_body_angular_velocity(const RigidBodyPool& pool,
                                                   const SimulationRigidBodyObservation& h);
PoolResult<void> set_rigid_body_angular_velocity(RigidBodyPool& pool,
                                                 const SimulationRigidBodyObservation& h,
                                                 const math::Vec3& velocity);
PoolResult<void> write_rigid_body_angular_velocity(RigidBodyPool& pool,
                                                   const SimulationRigidBodyObservation& h,
                                                   const math::Vec3& velocity);

// acceleration += inverse_mass * (impulse * kFramesPerSecond), and the body
// is kept awake (its state does not change). A non-finite impulse is refused
// with the body untouched.
PoolResult<void> apply_rigid_body_impulse(RigidBodyPool& pool,
                                          const SimulationRigidBodyObservation& h,
                                          const math::Vec3& impulse);

// A time step of 0 stores an infinite inverse time step (the pool's
// setting, never a body's).
void begin_rigid_body_frame(RigidBodyPool& pool, float time_step);
void ensure_rigid_body_frame(RigidBodyPool& pool);
std::optional<SimulationRigidBodyFrameIdentity> current_rigid_body_frame(const RigidBodyPool& pool);

struct DynamicUpdatePlanEntry {
  uint32_t slot;
  SimulationInertia inertia;
};

struct DynamicUpdatePlan {
  std::vector<DynamicUpdatePlanEntry> entries;  // Active-ring order
  const RigidBodyPool* pool;
  SimulationRigidBodyFrameIdentity frame;
  uint64_t phase;
  float time_step;
  float inverse_time_step;
  math::Vec3 gravity;
  uint32_t freeze_frames;
  float solver_scale;
};

struct DynamicUpdatePlanError {
  enum class Kind : uint8_t { kPool = 0, kAllocationFailed = 1, kPhaseIdentityExhausted = 2 };
  Kind kind = Kind::kPool;
  RigidBodyPoolError pool;
  uint64_t active_count = 0;

  std::string message() const;
  bool operator==(const DynamicUpdatePlanError&) const = default;
};

base::Result<DynamicUpdatePlan, DynamicUpdatePlanError> build_dynamic_update_plan(
    RigidBodyPool& pool);

}  // namespace tarvo2::core::physics::solver::bodies
