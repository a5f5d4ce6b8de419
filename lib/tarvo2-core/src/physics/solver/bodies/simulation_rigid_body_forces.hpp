#pragma once

// Body force kernels. Gameplay code drives bodies between solver steps by
// adding to a body's two per-frame accumulators, `acceleration` (linear) and
// `accumulated` (angular), which the frame's integration consumes, instead of
// changing velocities directly. Applying a force F adds inverse_mass * F to
// `acceleration`; applying a torque t adds M * t to `accumulated` (M the world
// inverse inertia tensor). Every kernel that applies something also resets
// `quiet_frames`, which keeps the body from freezing at the end of the frame.
// Also here: the setters of a body's drag values and the living world's
// motion setter.
//
// Every kernel checks the handle and the pool's structure first. A kernel
// whose result would put an infinity or NaN into the body (a non-finite
// argument, or a tensor without inverse) fails with kNonFiniteImpulse and
// leaves the body as it was.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

using Body = SimulationRigidBodyObservation;

// Wakes a Frozen body and resets its quiet frames; the body's slot.
PoolResult<uint32_t> prepare_rigid_body_for_force(RigidBodyPool& pool, const Body& h);

// Force at a point given in body axes; the angular accumulator is shortened
// to `maximum` when that is above 0.
PoolResult<void> apply_grab_force(RigidBodyPool& pool, const Body& h,
                                  const math::NativeVector& force,
                                  const math::NativeVector& local_point, float maximum);
PoolResult<void> apply_rigid_body_torque(RigidBodyPool& pool, const Body& h,
                                         const math::NativeVector& torque, float maximum);
// Torque given in body axes.
PoolResult<void> apply_local_torque(RigidBodyPool& pool, const Body& h,
                                    const math::NativeVector& torque);
PoolResult<void> apply_force_at_local_point(RigidBodyPool& pool, const Body& h,
                                            const math::NativeVector& force,
                                            const math::NativeVector& local_point,
                                            float vertical_offset);
PoolResult<void> apply_force_at_world_point(RigidBodyPool& pool, const Body& h,
                                            const math::NativeVector& force,
                                            const math::NativeVector& point,
                                            const math::NativeVector& reference);
// Angular changes and targets are per frame.
PoolResult<void> apply_angular_velocity_change(RigidBodyPool& pool, const Body& h,
                                               const math::NativeVector& change);
// Adds the target minus the current spin about the target's axis.
PoolResult<void> apply_target_angular_velocity_exact(RigidBodyPool& pool, const Body& h,
                                                     const math::NativeVector& target);
// Only speeds a body up toward the target, never brakes it below the target.
PoolResult<void> apply_target_angular_velocity(RigidBodyPool& pool, const Body& h,
                                               const math::NativeVector& target);

PoolResult<void> set_rigid_body_angular_drag(RigidBodyPool& pool, const Body& h, float value);
PoolResult<void> set_mutable_inertia_angular_drag(RigidBodyPool& pool, const Body& h,
                                                  const std::shared_ptr<MutableInertia>& record,
                                                  float value);
PoolResult<std::shared_ptr<MutableInertia>> rigid_body_mutable_inertia(const RigidBodyPool& pool,
                                                                       const Body& h);
// Every handle is checked before any record is written.
PoolResult<void> set_rigid_bodies_linear_drag(RigidBodyPool& pool, std::span<const Body> handles,
                                              float value);

inline constexpr std::size_t kSkeletonBodies = 24;

struct SkeletonDragError {
  RigidBodyPoolError error;
  uint32_t position;  // of the failing body in the list
  bool operator==(const SkeletonDragError&) const = default;
};

// Replaces the angular drag (flag set) or the linear drag of the skeleton's
// 24 bodies with value * 59.999996, in six groups of four; bodies stored
// before a failure keep their new drag.
base::Result<void, SkeletonDragError> set_skeleton_drags(
    RigidBodyPool& pool, const std::array<Body, kSkeletonBodies>& handles,
    const std::array<std::shared_ptr<MutableInertia>, kSkeletonBodies>& records, bool angular,
    float value);

// Sets both velocities (the pool's frame is dropped) and keeps the body
// awake; with `lift`, also an upward force that carries the body's weight.
PoolResult<void> set_living_world_body_motion(RigidBodyPool& pool, const Body& h,
                                              const math::Vec3& linear_velocity,
                                              const math::Vec3& angular_velocity, bool lift);

// The inverse of the symmetric world inverse inertia tensor (adjugate over
// the refined determinant), rows xx xy xz / xy yy yz / xz yz zz; not finite
// for a singular tensor.
std::array<math::Vec3, 3> rigid_body_world_inertia(const math::RotatedInertia& m);

}  // namespace tarvo2::core::physics::solver::bodies
