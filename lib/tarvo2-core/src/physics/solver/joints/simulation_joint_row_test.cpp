#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_row.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace tarvo2::core::physics::solver::joints {
namespace {

using bodies::RigidBodySnapshot;
using bodies::SolverVelocityRecord;
using math::Vec3;
using math::Vector4;

constexpr float kMax = 3.40282347e38f;

uint32_t bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

RigidBodySnapshot snapshot(Vec3 position, uint32_t state = bodies::kStateActive,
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

JointFrames identity_frames() {
  return {{0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}};
}

JointLimits limits(uint32_t kind, uint32_t mode, float half = 0, float rate = 0) {
  JointLimits l{};
  l.linear_half_widths = {half, half, half, 0};
  l.linear_rates = {rate, rate, rate, 0};
  l.angular_limit_kind = kind;
  l.angular_mode = mode;
  return l;
}

JointRowBuild build(const RigidBodySnapshot& a, const RigidBodySnapshot& b, const JointLimits& l,
                    const JointFrames& f = identity_frames()) {
  return build_joint_row(joint_body_record(a, 1), joint_body_record(b, 2), f, l, 0.5f, 3);
}

struct Band {
  float lo;
  float hi;
};

// The bias band of linear row i or angular row n (4 + n).
Band bias_band(const RetailJointJacobian& row, std::size_t lane) {
  const auto get = [](const Vector4& v, std::size_t i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
  };
  if (lane < 3) return {get(row.v[kBiasLower], lane), get(row.v[kBiasUpper], lane)};
  if (lane == 4) return {row.v[kKy].w, row.v[kKz].w};
  if (lane == 5) return {row.v[kKy + 1].w, row.v[kKz + 1].w};
  return {row.v[kBiasLower].w, row.v[kBiasUpper].w};
}

bool same_row(const JointRowBuild& x, const JointRowBuild& y) {
  return std::memcmp(&x.row, &y.row, sizeof(RetailJointJacobian)) == 0;
}

bool finite(const SolverVelocityRecord& r) {
  for (const Vector4& v : {r.primary_linear, r.primary_angular}) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !std::isfinite(v.w)) {
      return false;
    }
  }
  return true;
}

TEST(JointRow, TokensAndInertiaColumns) {
  const JointRowBuild b = build(snapshot({0, 0, 0}), snapshot({1, 0, 0}), limits(4, 2));
  EXPECT_EQ(joint_row_token(b.row, kArmA), 1u);
  EXPECT_EQ(joint_row_token(b.row, kArmB), 2u);
  EXPECT_EQ(joint_row_token(b.row, kLinearAxes), 3u);
  EXPECT_EQ(b.row.v[kInertiaA].x, 2.0f);
  EXPECT_EQ(b.row.v[kInertiaA].w, 1.0f);
  for (std::size_t i = kImpulses; i < kImpulses + 2; ++i) {
    EXPECT_EQ(b.row.v[i].x, 0.0f);
    EXPECT_EQ(b.row.v[i].w, 0.0f);
  }
  EXPECT_TRUE(joint_row_is_finite(b.row));
}

TEST(JointRow, LinearBands) {
  RigidBodySnapshot a = snapshot({0, 0, 0});
  a.linear_velocity = {0, 2, 0};
  const RigidBodySnapshot b = snapshot({1, 0, 0});
  // No box and no rate: an equality at the predicted separation X.
  const JointRowBuild locked = build(a, b, limits(4, 2, 0, 0));
  // An unbounded box and no rate: an equality at the relative displacement Z.
  const JointRowBuild displaced = build(a, b, limits(4, 2, kMax, 0));
  // Linear effective mass 1 / (1 + 1) through the centres.
  const float mass = 0.5f;
  const float x[3] = {1.0f, -1.0f, 0.0f};  // 1 - 0, 0 - 0.5 * 2, 0
  const float z[3] = {0.0f, -1.0f, 0.0f};
  for (std::size_t i = 0; i < 3; ++i) {
    const Band l = bias_band(locked.row, i);
    EXPECT_EQ(bits(l.lo), bits(l.hi));
    EXPECT_EQ(bits(l.lo), bits(mass * x[i])) << i;
    const Band d = bias_band(displaced.row, i);
    EXPECT_EQ(bits(d.lo), bits(mass * z[i])) << i;
    EXPECT_EQ(bits(d.hi), bits(mass * z[i])) << i;
  }
}

TEST(JointRow, AngularKindsAndModes) {
  RigidBodySnapshot a = snapshot({0, 0, 0});
  a.angular_velocity = {0.2f, 0.4f, 0.6f};
  const RigidBodySnapshot b = snapshot({1, 0, 0});
  struct Case {
    uint32_t kind;
    uint32_t mode;
    std::array<bool, 3> equality;
  };
  for (const Case c : {Case{4, 2, {true, true, true}}, Case{0, 0, {true, true, true}},
                       Case{0, 2, {true, true, true}}, Case{1, 2, {true, true, true}}}) {
    // With both angular rates 0 every band collapses to an equality.
    const JointRowBuild r = build(a, b, limits(c.kind, c.mode));
    for (std::size_t n = 0; n < 3; ++n) {
      const Band band = bias_band(r.row, 4 + n);
      EXPECT_EQ(bits(band.lo), bits(band.hi)) << c.kind << " " << c.mode << " " << n;
    }
    EXPECT_TRUE(joint_row_is_finite(r.row));
  }
  // Kind 4 (no limit): the angular axes are body B's anchor axes.
  const JointRowBuild free_axes = build(a, b, limits(4, 2));
  EXPECT_EQ(free_axes.row.v[kAngularAxes].x, 1.0f);
  EXPECT_EQ(free_axes.row.v[kAngularAxes + 1].y, 1.0f);
  EXPECT_EQ(free_axes.row.v[kAngularAxes + 2].z, 1.0f);

  // With a rate, default rows get a band of width 2 * dt * rate around t and
  // locked rows keep their value.
  JointLimits rated = limits(0, 2);
  rated.angular_rate_limit_0 = 1.0f;
  rated.angular_rate_limit_12 = 1.0f;
  const JointRowBuild r = build(a, b, rated);
  const Band row0 = bias_band(r.row, 4);
  EXPECT_LT(row0.lo, row0.hi);
  const Band row1 = bias_band(r.row, 5);
  EXPECT_EQ(bits(row1.lo), bits(row1.hi));
}

TEST(JointRow, UndefinedDivisionsKeepTheirBands) {
  const RigidBodySnapshot a = snapshot({0, 0, 0});
  const RigidBodySnapshot b = snapshot({1, 0, 0});
  // Aligned anchors: r20 = 0 for kind 2 and r12 - r21 = 0 for mode 1 leave
  // the rows as they were before that stage (the same as kind 3 / mode 2).
  EXPECT_TRUE(same_row(build(a, b, limits(2, 2)), build(a, b, limits(3, 2))));
  EXPECT_TRUE(same_row(build(a, b, limits(4, 1)), build(a, b, limits(4, 2))));
}

TEST(JointRow, ConeWithOppositeAxesStaysFinite) {
  JointFrames f = identity_frames();
  f.rotation_a = {0, 0, 1, 0};  // anchor A turned half a turn about z
  const JointRowBuild r = build(snapshot({0, 0, 0}), snapshot({1, 0, 0}), limits(1, 2), f);
  EXPECT_TRUE(r.cone_undefined);
  EXPECT_TRUE(joint_row_is_finite(r.row));
  const JointRowBuild aligned = build(snapshot({0, 0, 0}), snapshot({1, 0, 0}), limits(1, 2));
  EXPECT_FALSE(aligned.cone_undefined);
}

TEST(JointRow, UnreadFieldsChangeNothing) {
  const RigidBodySnapshot a = snapshot({0, 0, 0});
  const RigidBodySnapshot b = snapshot({1, 0.5f, 0});
  JointLimits l = limits(1, 1, 0.1f, 0.2f);
  JointFrames f = identity_frames();
  f.position_a = {0.1f, 0.2f, 0.3f, 0};
  const JointRowBuild plain = build(a, b, l, f);
  l.unused = 0x1234567890ull;
  l.linear_half_widths.w = 9;
  l.linear_rates.w = 9;
  f.position_a.w = 9;
  f.position_b.w = 9;
  const JointRowBuild changed = build(a, b, l, f);
  EXPECT_TRUE(same_row(plain, changed));
}

TEST(JointRow, ZeroEffectiveMassIsGuarded) {
  // The only Active body has no inverse inertia: the angular rows have no
  // effective mass; with no inverse mass either, neither have the linear.
  const RigidBodySnapshot frozen = snapshot({1, 0, 0}, bodies::kStateFrozen);
  struct Case {
    float inverse_mass;
    uint8_t guarded;
  };
  for (const Case c : {Case{1, 0b1110000}, Case{0, 0b1110111}}) {
    const RigidBodySnapshot a = snapshot({0, 0, 0}, bodies::kStateActive, c.inverse_mass, 0);
    JointRowBuild r = build(a, frozen, limits(0, 0));
    EXPECT_EQ(r.guarded_lanes, c.guarded);
    EXPECT_TRUE(joint_row_is_finite(r.row));
    SolverVelocityRecord ra{}, rb{};
    ra.primary_linear = {1, 2, 3, 0};
    ra.primary_angular = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) solve_joint_row(r.row, ra, rb);
    EXPECT_TRUE(finite(ra));
  }
}

TEST(JointRowSolve, FreeRowAndFrozenBodyKeepVelocities) {
  // Unbounded box, unbounded rates, no angular limit: every row is free.
  JointLimits open = limits(4, 2, kMax, kMax);
  open.angular_rate_limit_0 = kMax;
  open.angular_rate_limit_12 = kMax;
  JointRowBuild r = build(snapshot({0, 0, 0}), snapshot({1, 0, 0}, bodies::kStateFrozen), open);
  SolverVelocityRecord ra{}, rb{};
  ra.primary_linear = {1, 2, 3, 0};
  rb.primary_angular = {0.5f, 0, 0, 0};
  const SolverVelocityRecord before_a = ra, before_b = rb;
  solve_joint_row(r.row, ra, rb);
  EXPECT_EQ(0, std::memcmp(&ra, &before_a, sizeof ra));
  EXPECT_EQ(0, std::memcmp(&rb, &before_b, sizeof rb));
}

TEST(JointRowSolve, BallJointRemovesRelativeAnchorVelocity) {
  JointFrames f = identity_frames();
  f.position_a = {0.5f, 0, 0, 0};
  f.position_b = {-0.5f, 0, 0, 0};
  JointLimits ball = limits(4, 2, 0, 0);
  ball.angular_rate_limit_0 = kMax;
  ball.angular_rate_limit_12 = kMax;
  JointRowBuild r = build(snapshot({0, 0, 0}), snapshot({1, 0, 0}), ball, f);
  SolverVelocityRecord ra{}, rb{};
  ra.primary_linear = {0, 1, 0, 0};
  rb.primary_angular = {0, 0, 1, 0};
  for (int i = 0; i < 30; ++i) solve_joint_row(r.row, ra, rb);
  // Anchor velocities: v + w x r.
  const float anchor_a_y = ra.primary_linear.y + ra.primary_angular.z * 0.5f;
  const float anchor_b_y = rb.primary_linear.y + rb.primary_angular.z * -0.5f;
  EXPECT_NEAR(anchor_a_y, anchor_b_y, 1e-4f);
  EXPECT_TRUE(finite(ra));
  EXPECT_TRUE(finite(rb));
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::joints
