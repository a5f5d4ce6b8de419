#pragma once

// The exchange with an external player driver: a physics mode that solves
// some bodies of the pool with its own code. The mode names the bodies it
// answers for, reads their states, stages its solved states (all of them or
// none) and has them written back. Every failure is a message the caller
// logs or wraps; pool failures come as the pool error's text.

#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"

namespace tarvo2::core::physics::solver::bodies {

struct ModeBodyState {
  SimulationRigidBodyObservation handle;
  math::Matrix4 transform;  // x, y, z axes and position
  math::Vec3 linear_velocity;
  math::Vec3 angular_velocity;
};

template <typename T>
using DriverResult = base::Result<T, std::string>;

// Makes `bodies` the published mode bodies; staged updates of bodies no
// longer published are dropped, the others kept in order.
DriverResult<void> set_published_mode_bodies(
    RigidBodyPool& pool, std::span<const SimulationRigidBodyObservation> bodies);

DriverResult<RigidBodySnapshot> read_native_body_state(const RigidBodyPool& pool,
                                                       const SimulationRigidBodyObservation& h);

// Stages one solved state per published mode body, replacing the staged
// updates only when every state passes.
DriverResult<void> publish_mode_bodies(RigidBodyPool& pool, std::span<const ModeBodyState> states);

// Writes the staged states into the bodies, empties both lists, drops the
// pool's frame and keeps the returned bodies awake.
DriverResult<void> apply_native_solver_return(RigidBodyPool& pool);

}  // namespace tarvo2::core::physics::solver::bodies
