#pragma once

// Drive rows: a drive pulls the attachment frame on its child body (body A)
// toward the attachment frame on its parent body (body B), the anchors along
// three linear lanes and the orientations along three angular lanes. Each
// lane is a soft one-dimensional constraint whose accumulated impulse is
// clamped to its own limit, so a drive never applies more than its limit per
// frame and lane. A row is built once per frame from the two bodies' solver
// snapshots and updated in every solver iteration.
//
// All arithmetic is console-float: sums of products are fused chains, every
// reciprocal is refined by two Newton steps.

#include <array>
#include <cstdint>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/bodies/rigid_body_pool.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"

namespace tarvo2::core::physics::solver::drives {

// The owner's settings as typed values (the pool stores eight raw words).
struct DriveSettings {
  float linear_stiffness;
  float linear_damping;
  float linear_limit;
  uint32_t linear_mode;  // 1 spring, 2 rate-limited, other plain
  float angular_stiffness;
  float angular_damping;
  float angular_limit;
  uint32_t angular_mode;
};

DriveSettings decode_drive_dynamics(const DriveDynamicsValue& value);
DriveDynamicsValue encode_drive_dynamics(const DriveSettings& dynamics);

inline constexpr uint32_t kDriveModeSpring = 1;
inline constexpr uint32_t kDriveModeRateLimited = 2;

struct DriveRowInput {
  DriveFramesValue frames;
  DriveSettings dynamics;
  bodies::RigidBodySnapshot body_a;  // the child
  bodies::RigidBodySnapshot body_b;  // the parent
  float time_step;
  uint32_t plan_word;
  uint32_t token_a;      // body A slot + 1
  uint32_t token_b;      // body B slot + 1
  uint32_t token_drive;  // drive slot + 1
};

// Lanes 0-2 linear (0 and 1 the pair, 2 the axial lane), 3-5 angular.
inline constexpr std::size_t kDriveLanes = 6;

struct DriveRow {
  math::Vec3 lever_a;
  uint32_t token_a;
  math::Vec3 lever_b;
  uint32_t token_b;
  std::array<float, kDriveLanes> accumulated;
  float linear_factor;
  float angular_factor;
  std::array<math::Vector4, kDriveLanes> scaled_direction;  // ld1..3, ad1..3
  std::array<float, kDriveLanes> bias;
  std::array<float, kDriveLanes> limit;
  uint32_t plan_word;
  std::array<math::Vector4, kDriveLanes> direction;  // d1..3, a1..3
  uint32_t token_drive;
  // Columns (xx, xy, xz), (xy, yy, yz), (xz, yz, zz), inverse mass in w; all
  // zero for a body that is not Active.
  std::array<math::Vector4, 3> inverse_inertia_a;
  std::array<math::Vector4, 3> inverse_inertia_b;
  // Lanes whose effective mass was not a positive finite number: such a lane
  // cannot be scaled, so it is left inert (no direction, bias or limit).
  uint8_t guarded_lanes;
  SimulationDriveIdentity drive;
  SimulationRigidBodyObservation body_a;
  SimulationRigidBodyObservation body_b;
};

// The row's inputs from a staged drive; the snapshots' handles are not used.
DriveRowInput build_drive_row_input(const DriveFramesValue& frames,
                                    const DriveDynamicsValue& dynamics,
                                    const bodies::RigidBodySnapshot& body_a,
                                    const bodies::RigidBodySnapshot& body_b, float time_step,
                                    uint32_t plan_word, uint32_t token_a, uint32_t token_b,
                                    uint32_t token_drive);

// Everything but the identities (drive, body_a, body_b), which the phase
// copies.
DriveRow compute_drive_row(const DriveRowInput& input);

struct DriveBodyResponse {
  std::array<float, kDriveLanes> effective_mass;  // the body's share
  std::array<math::Vector4, 3> inverse_inertia;
};

// A body's contribution to the six effective masses; zero when it is not
// Active (it then acts as immovable).
DriveBodyResponse drive_body_response(const bodies::RigidBodySnapshot& body,
                                      const math::Vec3& lever,
                                      const std::array<math::Vector4, kDriveLanes>& directions);

// v·M·v over a symmetric world inverse inertia tensor, its rows first, each a
// fused chain.
float inertia_quadratic_form(const math::RotatedInertia& m, const math::Vec3& v);

// Hamilton product a ⊗ b, each component one fused chain in product order.
math::Quaternion quaternion_product(const math::Quaternion& a, const math::Quaternion& b);

// qA ⊗ i ⊗ conj(qB), qA ⊗ j ⊗ conj(qB), qA ⊗ k ⊗ conj(qB), qA ⊗ conj(qB).
std::array<math::Quaternion, 4> relative_frame_quaternions(const math::Quaternion& qa,
                                                           const math::Quaternion& qb);

// False when a row field the solve applies holds an infinity or NaN (limits
// may be infinite: an unlimited lane).
bool drive_row_is_finite(const DriveRow& row);

// One sequential-impulse update of the row between the primary velocities of
// its two bodies' records.
void solve_drive_row(DriveRow& row, bodies::SolverVelocityRecord& a,
                     bodies::SolverVelocityRecord& b);

}  // namespace tarvo2::core::physics::solver::drives
