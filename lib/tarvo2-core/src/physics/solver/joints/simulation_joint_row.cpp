#include "lib/tarvo2-core/src/physics/solver/joints/simulation_joint_row.hpp"

#include <bit>
#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"

namespace tarvo2::core::physics::solver::joints {

using math::Quaternion;
using math::Vec3;
using math::Vector4;

namespace {

constexpr float kFloatMax = 3.40282347e38f;

Vec3 xyz(const Vector4& v) {
  return {v.x, v.y, v.z};
}
Vector4 lanes(const Vec3& v, float w = 0.0f) {
  return {v.x, v.y, v.z, w};
}

float dot(const Vec3& a, const Vec3& b) {
  return std::fma(a.z, b.z, std::fma(a.y, b.y, a.x * b.x));
}

Vec3 scale(const Vec3& v, float f) {
  return {v.x * f, v.y * f, v.z * f};
}

// fma(a, s, b) over x, y and z.
Vec3 mul_add(const Vec3& a, float s, const Vec3& b) {
  return {std::fma(a.x, s, b.x), std::fma(a.y, s, b.y), std::fma(a.z, s, b.z)};
}

std::array<Vec3, 3> axes_of(const Quaternion& q) {
  const math::Matrix4 m = math::quat_to_matrix3(q, {0, 0, 0});
  return {xyz(m.rows[0]), xyz(m.rows[1]), xyz(m.rows[2])};
}

Vec3 arm(const JointBodyRecord& body, const Vector4& p) {
  const auto& r = body.rotation;
  return {std::fma(p.z, r[2].x, std::fma(p.y, r[1].x, p.x * r[0].x)),
          std::fma(p.z, r[2].y, std::fma(p.y, r[1].y, p.x * r[0].y)),
          std::fma(p.z, r[2].z, std::fma(p.y, r[1].z, p.x * r[0].z))};
}

// The anchor's displacement over the step from its point velocity and
// acceleration.
Vec3 displacement(const JointBodyRecord& body, const Vec3& r, float dt) {
  const Vec3 velocity =
      math::vec3_add(xyz(body.linear_velocity), math::vec3_cross(xyz(body.angular_velocity), r));
  const Vec3 acceleration =
      math::vec3_add(xyz(body.acceleration), math::vec3_cross(xyz(body.accumulated), r));
  return scale(mul_add(acceleration, dt, velocity), dt);
}

bool is_active(const JointBodyRecord& body) {
  return (std::bit_cast<uint32_t>(body.inertia_zz_yy_yz_state.w) & bodies::kStateActive) != 0;
}

math::RotatedInertia inertia_of(const JointBodyRecord& body) {
  if (!is_active(body)) return {};
  const Vector4& a = body.inertia_xx_xy_xz_mass;
  const Vector4& b = body.inertia_zz_yy_yz_state;
  return {a.x, a.y, a.z, b.x, b.y, b.z, a.w};
}

std::array<Vector4, 3> inertia_columns(const math::RotatedInertia& m) {
  return {Vector4{m.xx, m.xy, m.xz, m.scalar}, Vector4{m.xy, m.yy, m.yz, m.scalar},
          Vector4{m.xz, m.yz, m.zz, m.scalar}};
}

struct Band {
  float lo;
  float hi;
};

// Minimum and maximum that pass over a NaN operand.
float min_number(float a, float b) {
  return std::fmin(a, b);
}
float max_number(float a, float b) {
  return std::fmax(a, b);
}

// a reciprocal refined by one Newton step.
float reciprocal_once(float x) {
  const float r = 1.0f / x;
  return std::fma(std::fma(-x, r, 1.0f), r, r);
}

float& lane(Vector4& v, std::size_t i) {
  switch (i) {
    case 0:
      return v.x;
    case 1:
      return v.y;
    case 2:
      return v.z;
    default:
      return v.w;
  }
}

float& lane8(RetailJointJacobian& row, std::size_t first, std::size_t i) {
  return lane(row.v[first + i / 4], i % 4);
}

}  // namespace

JointBodyRecord joint_body_record(const bodies::RigidBodySnapshot& s, uint32_t token) {
  const auto& m = s.inverse_inertia_world;
  return {s.orientation,
          lanes(s.position, std::bit_cast<float>(token)),
          lanes(s.linear_velocity),
          lanes(s.angular_velocity),
          {lanes(s.rotation[0]), lanes(s.rotation[1]), lanes(s.rotation[2])},
          lanes(s.acceleration),
          lanes(s.accumulated),
          {m.xx, m.xy, m.xz, m.scalar},
          {m.zz, m.yy, m.yz, std::bit_cast<float>(s.state)}};
}

uint32_t joint_row_token(const RetailJointJacobian& row, std::size_t vector) {
  return std::bit_cast<uint32_t>(row.v[vector].w);
}

void set_joint_row_token(RetailJointJacobian& row, std::size_t vector, uint32_t token) {
  row.v[vector].w = std::bit_cast<float>(token);
}

JointRowBuild build_joint_row(const JointBodyRecord& A, const JointBodyRecord& B,
                              const JointFrames& frames, const JointLimits& limits, float dt,
                              uint32_t joint_token) {
  JointRowBuild out{};
  RetailJointJacobian& row = out.row;

  const Quaternion qa = drives::quaternion_product(A.orientation, frames.rotation_a);
  const Quaternion qb = drives::quaternion_product(B.orientation, frames.rotation_b);
  const Quaternion qc = drives::quaternion_product(B.orientation, frames.rotation_c);
  const std::array<Vec3, 3> ax = axes_of(qa);
  const std::array<Vec3, 3> bx = axes_of(qb);
  const std::array<Vec3, 3> cx = axes_of(qc);
  // r[i][j] = (axis i of B) . (axis j of A)
  const auto r = [&](std::size_t i, std::size_t j) { return dot(bx[i], ax[j]); };
  const float c = r(0, 0);

  const Vec3 ra = arm(A, frames.position_a);
  const Vec3 rb = arm(B, frames.position_b);
  const Vec3 da = displacement(A, ra, dt);
  const Vec3 db = displacement(B, rb, dt);
  const Vec3 separation = math::vec3_sub(math::vec3_add(math::vec3_add(xyz(B.position), rb), db),
                                         math::vec3_add(math::vec3_add(xyz(A.position), ra), da));
  const Vec3 relative = math::vec3_sub(db, da);

  // Linear bands in the reference frame.
  std::array<Band, 3> linear{};
  const float half[3] = {limits.linear_half_widths.x, limits.linear_half_widths.y,
                         limits.linear_half_widths.z};
  const float rate[3] = {limits.linear_rates.x, limits.linear_rates.y, limits.linear_rates.z};
  for (std::size_t i = 0; i < 3; ++i) {
    const float x = dot(separation, cx[i]);
    const float z = dot(relative, cx[i]);
    const float upper = min_number(x + half[i], max_number(std::fma(dt, rate[i], z), x - half[i]));
    const float lower = max_number(x - half[i], min_number(std::fma(-dt, rate[i], z), x + half[i]));
    linear[i] = {lower, upper};
  }

  // Angular axes and bands: defaults, then the limit kind, then the mode.
  const std::array<Quaternion, 4> q = drives::relative_frame_quaternions(qa, qb);
  std::array<Vec3, 3> angular_axis = bx;
  std::array<Band, 3> angular{Band{-kFloatMax, kFloatMax}, Band{-kFloatMax, kFloatMax},
                              Band{-kFloatMax, kFloatMax}};
  const auto lock_to = [&](std::size_t n, const Quaternion& quat) {
    angular_axis[n] = xyz(quat);
    angular[n] = {2.0f * quat.w, 2.0f * quat.w};
  };
  const float target = limits.angular_target;
  switch (limits.angular_limit_kind) {
    case 0:
      lock_to(1, q[1]);
      lock_to(2, q[2]);
      break;
    case 1: {
      if (c >= 0.99999f) break;
      const float r10 = r(1, 0);
      const float r20 = r(2, 0);
      const float s = std::fma(r20, r20, r10 * r10);
      const float length = s * math::refined_rsqrt(s);
      const float inverse = reciprocal_once(length);
      if (!std::isfinite(inverse)) {
        out.cone_undefined = true;
        break;
      }
      const Vec3 w = math::vec3_cross(ax[0], bx[0]);
      angular_axis[1] = scale(w, inverse);
      angular_axis[2] = scale(math::vec3_cross(w, ax[0]), inverse);
      angular[1].lo = (target - c) * inverse;
      break;
    }
    case 2:
    case 3: {
      if (limits.angular_mode == 0) {
        lock_to(2, q[2]);
      } else {
        const float r10 = r(1, 0);
        angular_axis[2] = math::vec3_cross(ax[0], bx[1]);
        angular[2] = {-r10, -r10};
      }
      if (limits.angular_limit_kind == 2) {
        const float r20 = r(2, 0);
        const float value = (target - c) * math::refined_reciprocal(r20);
        if (r20 > 0.0f) angular[1].lo = value;
        if (r20 < 0.0f) angular[1].hi = value;
      }
      break;
    }
    default:
      break;
  }
  if (limits.angular_mode == 0) {
    lock_to(0, q[0]);
  } else if (limits.angular_mode == 1) {
    const float divisor = r(1, 2) - r(2, 1);
    if (divisor != 0.0f) {
      angular_axis[0] = ax[0];
      const float numerator = std::fma(1.0f + c, limits.mode_1_value, -(r(2, 2) + r(1, 1)));
      const float value = numerator * math::refined_reciprocal(divisor);
      if (divisor > 0.0f) angular[0].lo = value;
      if (divisor < 0.0f) angular[0].hi = value;
    }
  }

  // The predicted relative rotation over the step moves each band; the rate
  // limit then bounds how far it may move.
  const Vec3 spin = math::vec3_sub(xyz(B.angular_velocity), xyz(A.angular_velocity));
  const Vec3 spin_rate = math::vec3_sub(xyz(B.accumulated), xyz(A.accumulated));
  const Vec3 theta = scale(mul_add(spin_rate, dt, spin), dt);
  for (std::size_t n = 0; n < 3; ++n) {
    const float t = dot(angular_axis[n], theta);
    const float lo = angular[n].lo + t;
    const float hi = angular[n].hi + t;
    const float qn = dt * (n == 0 ? limits.angular_rate_limit_0 : limits.angular_rate_limit_12);
    angular[n] = {max_number(lo, min_number(t - qn, hi)), min_number(hi, max_number(t + qn, lo))};
  }

  const math::RotatedInertia ia = inertia_of(A);
  const math::RotatedInertia ib = inertia_of(B);
  const auto columns_a = inertia_columns(ia);
  const auto columns_b = inertia_columns(ib);

  row.v[kArmA] = lanes(ra, A.position.w);
  row.v[kArmB] = lanes(rb, B.position.w);
  for (std::size_t i = 0; i < 3; ++i) {
    row.v[kLinearAxes + i] = lanes(cx[i]);
    row.v[kAngularAxes + i] = lanes(angular_axis[i]);
    row.v[kInertiaA + i] = columns_a[i];
    row.v[kInertiaB + i] = columns_b[i];
  }
  set_joint_row_token(row, kLinearAxes, joint_token);

  const auto guard = [&](std::size_t lane_index, float mass) {
    if (std::isfinite(mass)) return mass;
    out.guarded_lanes = static_cast<uint8_t>(out.guarded_lanes | (1u << lane_index));
    return 0.0f;
  };
  const auto set_coefficients = [&](std::size_t lane_index, float mass, const Vec3& axis) {
    lane8(row, kKx, lane_index) = mass * axis.x;
    lane8(row, kKy, lane_index) = mass * axis.y;
    lane8(row, kKz, lane_index) = mass * axis.z;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const Vec3 ua = math::vec3_cross(ra, cx[i]);
    const Vec3 ub = math::vec3_cross(rb, cx[i]);
    const float sum = ((ia.scalar + ib.scalar) + drives::inertia_quadratic_form(ia, ua)) +
                      drives::inertia_quadratic_form(ib, ub);
    const float mass = guard(i, math::refined_reciprocal(sum));
    set_coefficients(i, mass, cx[i]);
    lane(row.v[kBiasLower], i) = mass == 0.0f ? 0.0f : mass * linear[i].lo;
    lane(row.v[kBiasUpper], i) = mass == 0.0f ? 0.0f : mass * linear[i].hi;
  }
  std::array<Band, 3> angular_bias{};
  for (std::size_t n = 0; n < 3; ++n) {
    const Vec3& axis = angular_axis[n];
    const float sum =
        drives::inertia_quadratic_form(ia, axis) + drives::inertia_quadratic_form(ib, axis);
    const float mass = guard(4 + n, 0.5f * math::refined_reciprocal(sum));
    set_coefficients(4 + n, mass, axis);
    if (mass != 0.0f) angular_bias[n] = {mass * angular[n].lo, mass * angular[n].hi};
  }
  row.v[kKy].w = angular_bias[0].lo;
  row.v[kKz].w = angular_bias[0].hi;
  row.v[kKy + 1].w = angular_bias[1].lo;
  row.v[kKz + 1].w = angular_bias[1].hi;
  row.v[kBiasLower].w = angular_bias[2].lo;
  row.v[kBiasUpper].w = angular_bias[2].hi;
  return out;
}

bool joint_row_is_finite(const RetailJointJacobian& row) {
  const auto finite3 = [](const Vector4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  bool ok = finite3(row.v[kArmA]) && finite3(row.v[kArmB]);
  for (std::size_t k = kKx; k < kKx + 6; ++k) ok = ok && finite3(row.v[k]);
  for (std::size_t k = kLinearAxes; k < kLinearAxes + 6; ++k) ok = ok && finite3(row.v[k]);
  for (std::size_t k = kInertiaA; k < kInertiaA + 6; ++k) {
    ok = ok && finite3(row.v[k]) && std::isfinite(row.v[k].w);
  }
  return ok;
}

void solve_joint_row(RetailJointJacobian& row, bodies::SolverVelocityRecord& a,
                     bodies::SolverVelocityRecord& b) {
  const Vector4& ra = row.v[kArmA];
  const Vector4& rb = row.v[kArmB];
  const auto point = [](const Vector4& v, const Vector4& w, const Vector4& r) {
    return Vec3{std::fma(-r.y, w.z, std::fma(r.z, w.y, v.x)),
                std::fma(-r.z, w.x, std::fma(r.x, w.z, v.y)),
                std::fma(-r.x, w.y, std::fma(r.y, w.x, v.z))};
  };
  const Vec3 dv = math::vec3_sub(point(b.primary_linear, b.primary_angular, rb),
                                 point(a.primary_linear, a.primary_angular, ra));
  const Vec3 dw = math::vec3_sub(xyz(b.primary_angular), xyz(a.primary_angular));

  std::array<float, 8> delta{};
  for (std::size_t i = 0; i < 8; ++i) {
    const Vec3& d = i < 4 ? dv : dw;
    float& impulse = lane8(row, kImpulses, i);
    const float old = impulse;
    const float raw =
        std::fma(lane8(row, kKz, i), d.z,
                 std::fma(lane8(row, kKy, i), d.y, std::fma(lane8(row, kKx, i), d.x, old)));
    float lo, hi;
    if (i < 4) {
      lo = lane8(row, kBiasLower, i);
      hi = lane8(row, kBiasLower, 4 + i);
    } else if (i == 4) {
      lo = row.v[kKy].w;
      hi = row.v[kKz].w;
    } else if (i == 5) {
      lo = row.v[kKy + 1].w;
      hi = row.v[kKz + 1].w;
    } else {
      lo = row.v[kBiasLower].w;
      hi = row.v[kBiasUpper].w;
    }
    impulse = std::fmin(raw + hi, 0.0f) + std::fmax(raw + lo, 0.0f);
    delta[i] = impulse - old;
  }

  const auto combine = [&](std::size_t first, std::size_t axes) {
    const Vector4& a0 = row.v[axes];
    const Vector4& a1 = row.v[axes + 1];
    const Vector4& a2 = row.v[axes + 2];
    const auto l = [&](float Vector4::*m) {
      return std::fma(delta[first + 2], a2.*m,
                      std::fma(delta[first + 1], a1.*m, delta[first] * (a0.*m)));
    };
    return Vector4{l(&Vector4::x), l(&Vector4::y), l(&Vector4::z), l(&Vector4::w)};
  };
  const Vector4 P = combine(0, kLinearAxes);
  Vector4 T = combine(4, kAngularAxes);
  T.w = 0.0f;

  const auto apply = [&](bodies::SolverVelocityRecord& r, std::size_t inertia, const Vector4& arm_v,
                         float sign) {
    const float m = row.v[inertia].w * sign;
    r.primary_linear = math::vec4_mul_add(math::vec4_splat(m), P, r.primary_linear);
    const Vec3 u = math::vec3_add(xyz(T), math::vec3_cross(xyz(arm_v), xyz(P)));
    const Vector4& c0 = row.v[inertia];
    const Vector4& c1 = row.v[inertia + 1];
    const Vector4& c2 = row.v[inertia + 2];
    const auto l = [&](float Vector4::*mm) {
      return std::fma(u.z, c2.*mm, std::fma(u.y, c1.*mm, u.x * (c0.*mm)));
    };
    Vector4& w = r.primary_angular;
    w.x = std::fma(sign, l(&Vector4::x), w.x);
    w.y = std::fma(sign, l(&Vector4::y), w.y);
    w.z = std::fma(sign, l(&Vector4::z), w.z);
    w.w = std::fma(sign, l(&Vector4::w), w.w);
  };
  apply(a, kInertiaA, ra, 1.0f);
  apply(b, kInertiaB, rb, -1.0f);
}

}  // namespace tarvo2::core::physics::solver::joints
