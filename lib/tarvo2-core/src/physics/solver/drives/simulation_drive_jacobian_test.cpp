#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tarvo2::core::physics::solver::drives {
namespace {

using bodies::RigidBodySnapshot;
using bodies::SolverVelocityRecord;
using math::Vec3;
using math::Vector4;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

RigidBodySnapshot body(Vec3 position, uint32_t state = bodies::kStateActive,
                       float inverse_mass = 1.0f, float inverse_inertia = 2.0f) {
  RigidBodySnapshot s{};
  s.orientation = {0, 0, 0, 1};
  s.state = state;
  s.position = position;
  s.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  s.inverse_inertia_world = {inverse_inertia, 0, 0,           inverse_inertia,
                             inverse_inertia, 0, inverse_mass};
  return s;
}

DriveRowInput input(const RigidBodySnapshot& a, const RigidBodySnapshot& b, DriveSettings dyn) {
  DriveFramesValue frames{};
  frames.child.rotation = {0, 0, 0, 1};
  frames.parent.rotation = {0, 0, 0, 1};
  return build_drive_row_input(frames, encode_drive_dynamics(dyn), a, b, 0.5f, 7, 1, 2, 3);
}

const DriveSettings kSpring{40, 2, 1000, kDriveModeSpring, 30, 1, 1000, kDriveModeSpring};

bool record_finite(const SolverVelocityRecord& r) {
  for (const Vector4& v : {r.primary_linear, r.primary_angular}) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  }
  return true;
}

TEST(DriveRow, CoincidentFramesAtRestHaveNoBias) {
  const DriveRow row = compute_drive_row(input(body({1, 2, 3}), body({1, 2, 3}), kSpring));
  for (float b : row.bias) EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(row.guarded_lanes, 0);
  EXPECT_EQ(row.token_a, 1u);
  EXPECT_EQ(row.token_b, 2u);
  EXPECT_EQ(row.token_drive, 3u);
  EXPECT_EQ(row.plan_word, 7u);
  EXPECT_TRUE(drive_row_is_finite(row));
  // Effective mass of a linear lane through the centres is 1 + 1: ld = d / 2.
  EXPECT_EQ(bits(row.scaled_direction[0].x), bits(0.5f));
}

TEST(DriveRow, BiasPullsChildTowardParent) {
  const DriveRow row = compute_drive_row(input(body({0, 0, 0}), body({1, 0, 0}), kSpring));
  EXPECT_GT(row.bias[0], 0.0f);
  EXPECT_EQ(row.bias[1], 0.0f);
  EXPECT_EQ(row.bias[2], 0.0f);
}

TEST(DriveRow, RateLimitedGapIsShortenedToReach) {
  // h * k = 0.5 * 4 = 2: a gap of 10 acts as a gap of exactly 2.
  const DriveSettings rate{4, 1, 1000, kDriveModeRateLimited, 0, 0, 0, 0};
  const DriveRow far = compute_drive_row(input(body({0, 0, 0}), body({10, 0, 0}), rate));
  const DriveRow reach = compute_drive_row(input(body({0, 0, 0}), body({2, 0, 0}), rate));
  const DriveRow near = compute_drive_row(input(body({0, 0, 0}), body({1, 0, 0}), rate));
  EXPECT_EQ(bits(far.bias[0]), bits(reach.bias[0]));
  EXPECT_LT(near.bias[0], reach.bias[0]);
}

TEST(DriveRow, SpringWithoutStiffnessOrDampingIsOff) {
  RigidBodySnapshot a = body({0, 0, 0});
  a.linear_velocity = {3, 0, 0};
  const DriveSettings off{0, 0, 1000, kDriveModeSpring, 0, 0, 1000, kDriveModeSpring};
  DriveRow row = compute_drive_row(input(a, body({5, 0, 0}), off));
  EXPECT_EQ(row.linear_factor, 0.0f);
  for (float b : row.bias) EXPECT_EQ(b, 0.0f);
  // The lanes only cancel their own accumulated impulse.
  row.accumulated = {1, -1, 1, -1, 1, -1};
  SolverVelocityRecord ra{}, rb{};
  ra.primary_linear = {3, 0, 0, 0};
  solve_drive_row(row, ra, rb);
  for (float l : row.accumulated) EXPECT_EQ(l, 0.0f);
}

TEST(DriveRow, HalfTurnAboutFrameAxisSelectsDegenerateForm) {
  RigidBodySnapshot a = body({0, 0, 0});
  a.orientation = {0, 0, 1, 0};  // 180 degrees about z
  const DriveRow row = compute_drive_row(input(a, body({0, 0, 0}), kSpring));
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(bits(row.direction[3 + n].x), bits(row.direction[n].x));
    EXPECT_EQ(bits(row.direction[3 + n].y), bits(row.direction[n].y));
    EXPECT_EQ(bits(row.direction[3 + n].z), bits(row.direction[n].z));
  }
  EXPECT_TRUE(drive_row_is_finite(row));
}

TEST(DriveRow, InactiveBodyActsAsFixed) {
  const RigidBodySnapshot frozen = body({1, 0, 0}, bodies::kStateFrozen);
  DriveRow row = compute_drive_row(input(body({0, 0, 0}), frozen, kSpring));
  for (const Vector4& c : row.inverse_inertia_b) {
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.w, 0.0f);
  }
  // Effective mass 1 from the child alone.
  EXPECT_EQ(bits(row.scaled_direction[0].x), bits(1.0f));
  SolverVelocityRecord ra{}, rb{};
  rb.primary_linear = {0.25f, 0, 0, 0};
  solve_drive_row(row, ra, rb);
  EXPECT_GT(ra.primary_linear.x, 0.0f);
  EXPECT_EQ(bits(rb.primary_linear.x), bits(0.25f));
  EXPECT_EQ(rb.primary_angular.x, 0.0f);
}

// A lane whose effective mass is zero cannot be scaled: it is guarded and
// inert, and nothing non-finite reaches the velocities.
TEST(DriveRow, ZeroEffectiveMassLanesAreGuarded) {
  struct Case {
    float inverse_mass;
    float inverse_inertia;
    uint8_t guarded;
  };
  for (const Case c : {Case{1, 0, 0b111000}, Case{0, 0, 0b111111}}) {
    const RigidBodySnapshot a =
        body({0, 0, 0}, bodies::kStateActive, c.inverse_mass, c.inverse_inertia);
    const RigidBodySnapshot b = body({1, 1, 0}, bodies::kStateFrozen);
    DriveRow row = compute_drive_row(input(a, b, kSpring));
    EXPECT_EQ(row.guarded_lanes, c.guarded);
    EXPECT_TRUE(drive_row_is_finite(row));
    SolverVelocityRecord ra{}, rb{};
    ra.primary_angular = {1, 2, 3, 0};
    for (int i = 0; i < 5; ++i) solve_drive_row(row, ra, rb);
    EXPECT_TRUE(record_finite(ra));
    for (std::size_t lane = 0; lane < kDriveLanes; ++lane) {
      if ((c.guarded >> lane) & 1u) {
        EXPECT_EQ(row.accumulated[lane], 0.0f);
      }
    }
  }
}

TEST(DriveRow, NonFiniteDynamicsAreNotFinite) {
  DriveSettings bad = kSpring;
  bad.linear_damping = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(
      drive_row_is_finite(compute_drive_row(input(body({0, 0, 0}), body({1, 0, 0}), bad))));
}

TEST(DriveRowSolve, ClampsToLimitAndNaNLaneTakesUpperLimit) {
  DriveRow row = compute_drive_row(input(body({0, 0, 0}), body({100, 0, 0}), kSpring));
  row.limit = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  row.bias[1] = std::numeric_limits<float>::quiet_NaN();
  SolverVelocityRecord ra{}, rb{};
  solve_drive_row(row, ra, rb);
  EXPECT_EQ(row.accumulated[0], 0.5f);
  EXPECT_EQ(row.accumulated[1], 0.5f);
  EXPECT_TRUE(record_finite(ra));
  EXPECT_TRUE(record_finite(rb));
}

TEST(DriveRowSolve, RepeatedSolveClosesRelativeVelocity) {
  // Plain mode with no stiffness: the drive acts as a velocity lock.
  const DriveSettings lock{0, 0, 1e30f, 0, 0, 0, 1e30f, 0};
  DriveRow row = compute_drive_row(input(body({0, 0, 0}), body({0, 0, 0}), lock));
  SolverVelocityRecord ra{}, rb{};
  ra.primary_linear = {1, 0, 0, 0};
  rb.primary_angular = {0, 0, 2, 0};
  for (int i = 0; i < 20; ++i) solve_drive_row(row, ra, rb);
  EXPECT_NEAR(ra.primary_linear.x, rb.primary_linear.x, 1e-5f);
  EXPECT_NEAR(ra.primary_angular.z, rb.primary_angular.z, 1e-5f);
}

TEST(RelativeFrameQuaternions, FourthLanesAreRelativeRotation) {
  const math::Quaternion qa{0.1f, 0.2f, 0.3f, 0.927362f};
  const math::Quaternion qb{-0.3f, 0.1f, 0.2f, 0.927362f};
  const auto q = relative_frame_quaternions(qa, qb);
  const math::Quaternion r = quaternion_product({-qb.x, -qb.y, -qb.z, qb.w}, qa);
  EXPECT_NEAR(q[0].w, -r.x, 1e-6f);
  EXPECT_NEAR(q[1].w, -r.y, 1e-6f);
  EXPECT_NEAR(q[2].w, -r.z, 1e-6f);
  const auto same = relative_frame_quaternions(qa, qa);
  EXPECT_NEAR(same[0].w, 0.0f, 1e-7f);
  EXPECT_NEAR(same[3].w, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::drives
