#pragma once

// The joint row: three linear and three angular rows between two anchor
// frames, one fixed in each body, in the console's layout of 24 four-float
// vectors. Each row has an axis, an effective mass and a band, the lower and
// upper motion it allows over the coming step: the joint moves freely inside
// the band and is pushed back at its edges; equal values make an equality.
// The band combines a position limit with a rate limit.
//
// Layout (vector: contents):
//   0, 1    arm A, arm B (anchor minus body centre); w: the body's token
//   2, 3    accumulated impulses, lanes 0-2 linear, 4-6 angular, 3/7 spare
//   4-9     coefficient columns Kx, Ky, Kz (two vectors each): effective mass
//           times the axis component; lanes 3 and 7 of Ky and Kz hold the
//           lower and upper bias of angular rows 0 and 1
//   10, 11  lower biases (linear 0-2, angular row 2), upper biases (same)
//   12-14   linear axes (the reference frame's); w of 12: the joint's token
//   15-17   angular axes
//   18-20   body A's inverse inertia columns, inverse mass in w
//   21-23   the same for body B
// Tokens are slot + 1 stored as integer bit patterns in float lanes.

#include <array>
#include <cstdint>

#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_pool.hpp"

namespace tarvo2::core::physics::solver::joints {

struct RetailJointJacobian {
  std::array<math::Vector4, 24> v;
};

// Vector indexes of the row.
inline constexpr std::size_t kArmA = 0;
inline constexpr std::size_t kArmB = 1;
inline constexpr std::size_t kImpulses = 2;
inline constexpr std::size_t kKx = 4;
inline constexpr std::size_t kKy = 6;
inline constexpr std::size_t kKz = 8;
inline constexpr std::size_t kBiasLower = 10;
inline constexpr std::size_t kBiasUpper = 11;
inline constexpr std::size_t kLinearAxes = 12;
inline constexpr std::size_t kAngularAxes = 15;
inline constexpr std::size_t kInertiaA = 18;
inline constexpr std::size_t kInertiaB = 21;

// One body as the kernel reads it.
struct JointBodyRecord {
  math::Quaternion orientation;
  math::Vector4 position;  // w: the body's token
  math::Vector4 linear_velocity;
  math::Vector4 angular_velocity;
  std::array<math::Vector4, 3> rotation;
  math::Vector4 acceleration;
  math::Vector4 accumulated;
  math::Vector4 inertia_xx_xy_xz_mass;
  math::Vector4 inertia_zz_yy_yz_state;  // w: the state word
};

JointBodyRecord joint_body_record(const bodies::RigidBodySnapshot& snapshot, uint32_t token);

struct JointRowBuild {
  RetailJointJacobian row;
  // Lanes (0-2 linear, 4-6 angular) whose effective mass had no finite
  // reciprocal: they carry no coefficients or biases and apply nothing.
  uint8_t guarded_lanes;
  // A cone limit whose anchor x axes were exactly opposite has no swing
  // axis; its swing rows keep their default axes and rate bands.
  bool cone_undefined;
};

JointRowBuild build_joint_row(const JointBodyRecord& a, const JointBodyRecord& b,
                              const JointFrames& frames, const JointLimits& limits, float dt,
                              uint32_t joint_token);

uint32_t joint_row_token(const RetailJointJacobian& row, std::size_t vector);
void set_joint_row_token(RetailJointJacobian& row, std::size_t vector, uint32_t token);

// False when a lane the solve applies (arms, coefficients of lanes 0-2 and
// 4-6, axes, inertia) holds an infinity or NaN.
bool joint_row_is_finite(const RetailJointJacobian& row);

// One sequential-impulse update of the row between the primary velocities of
// its two bodies' records.
void solve_joint_row(RetailJointJacobian& row, bodies::SolverVelocityRecord& a,
                     bodies::SolverVelocityRecord& b);

}  // namespace tarvo2::core::physics::solver::joints
