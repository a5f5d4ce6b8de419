#pragma once

// The solver pools of one simulation world, created together: the body pool,
// the joint pool and the drive pool bound to that body pool.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_pool.hpp"

namespace tarvo2::core::physics::solver::pools {

// The capacities the world's assembly backend asks for.
inline constexpr uint64_t kWorldBodyCapacity = 860;
inline constexpr uint64_t kWorldJointCapacity = 360;
inline constexpr uint64_t kWorldDriveCapacity = 540;

struct SimulationSolverPools {
  bodies::RigidBodyPool bodies;
  joints::SimulationJointPool joints;
  drives::SimulationDrivePool drives;
  // Owned by the world's callers; the pools only give them their start values.
  uint8_t selector = 255;
  std::optional<uint32_t> pending;
};

enum class SolverPoolsErrorKind : uint8_t { kBodies, kJoints, kDrives };

// The creation error of the pool that failed.
struct SolverPoolsError {
  SolverPoolsErrorKind kind = SolverPoolsErrorKind::kBodies;
  bodies::RigidBodyPoolError bodies;
  joints::JointPoolError joints;
  drives::DrivePoolError drives;

  std::string message() const;
  bool operator==(const SolverPoolsError&) const = default;
};

// What was created before a failing pool is released with the result.
base::Result<SimulationSolverPools, SolverPoolsError> new_solver_pools(uint64_t body_capacity,
                                                                       uint64_t joint_capacity,
                                                                       uint64_t drive_capacity);

}  // namespace tarvo2::core::physics::solver::pools
