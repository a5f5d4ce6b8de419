#include "lib/tarvo2-core/src/physics/solver/pools/simulation_solver_pools.hpp"

#include <utility>

namespace tarvo2::core::physics::solver::pools {

std::string SolverPoolsError::message() const {
  switch (kind) {
    case SolverPoolsErrorKind::kBodies:
      return bodies.message();
    case SolverPoolsErrorKind::kJoints:
      return joints.message();
    case SolverPoolsErrorKind::kDrives:
      return drives.message();
  }
  return "solver pool creation failed";
}

base::Result<SimulationSolverPools, SolverPoolsError> new_solver_pools(uint64_t body_capacity,
                                                                       uint64_t joint_capacity,
                                                                       uint64_t drive_capacity) {
  SolverPoolsError error;
  auto body_pool = bodies::new_rigid_body_pool(body_capacity);
  if (!body_pool) {
    error.kind = SolverPoolsErrorKind::kBodies;
    error.bodies = body_pool.error();
    return base::Err(error);
  }
  auto joint_pool = joints::new_simulation_joint_pool(joint_capacity);
  if (!joint_pool) {
    error.kind = SolverPoolsErrorKind::kJoints;
    error.joints = joint_pool.error();
    return base::Err(error);
  }
  auto drive_pool = drives::new_drive_pool(drive_capacity, body_pool.value());
  if (!drive_pool) {
    error.kind = SolverPoolsErrorKind::kDrives;
    error.drives = drive_pool.error();
    return base::Err(error);
  }
  SimulationSolverPools pools;
  pools.bodies = std::move(body_pool).value();
  pools.joints = std::move(joint_pool).value();
  pools.drives = std::move(drive_pool).value();
  return pools;
}

}  // namespace tarvo2::core::physics::solver::pools
