#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_jacobian.hpp"

#include <bit>
#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"

namespace tarvo2::core::physics::solver::drives {

using math::Quaternion;
using math::Vec3;
using math::Vector4;

namespace {

Vec3 xyz(const Vector4& v) {
  return {v.x, v.y, v.z};
}
Vector4 lanes(const Vec3& v) {
  return {v.x, v.y, v.z, 0.0f};
}

// a.x*b.x + a.y*b.y + a.z*b.z as one fused chain.
float dot(const Vec3& a, const Vec3& b) {
  return std::fma(a.z, b.z, std::fma(a.y, b.y, a.x * b.x));
}

Vec3 scale(const Vec3& v, float f) {
  return {v.x * f, v.y * f, v.z * f};
}

// p.x*rows[0] + p.y*rows[1] + p.z*rows[2].
Vec3 combine_rows(const std::array<Vec3, 3>& rows, const Vector4& p) {
  const auto lane = [&](float Vec3::*c) {
    return std::fma(p.z, rows[2].*c, std::fma(p.y, rows[1].*c, p.x * (rows[0].*c)));
  };
  return {lane(&Vec3::x), lane(&Vec3::y), lane(&Vec3::z)};
}

bool is_active(uint32_t state) {
  return (state & bodies::kStateActive) != 0;
}

// The three axes of the rotation of q (rows of its matrix).
std::array<Vector4, 3> axes_of(const Quaternion& q) {
  const math::Matrix4 m = math::quat_to_matrix3(q, {0, 0, 0});
  return {m.rows[0], m.rows[1], m.rows[2]};
}

struct Softness {
  float c0;
  float c1;
  float factor;
};

Softness softness(float h, float stiffness, float damping, uint32_t mode) {
  if (mode == kDriveModeSpring) {
    const float h2k = (h * h) * stiffness;
    const float hc = h * damping;
    const float g = std::fma(h, damping, std::fma(h * h, stiffness, 1.0f));
    const float inverse_g = math::refined_reciprocal(g);
    return {h2k * inverse_g, hc * inverse_g, std::fma(h * h, stiffness, hc) * inverse_g};
  }
  return {math::refined_reciprocal(std::fma(h, damping, 1.0f)), 1.0f, 1.0f};
}

// A rate-limited drive closes at most h*k of its error per frame.
Vec3 shorten(const Vec3& e, float h, float stiffness) {
  const float reach = h * stiffness;
  const float length_sq = dot(e, e);
  const float inverse_length = math::refined_rsqrt(length_sq);
  // A zero error gives 0 * inf = NaN here, which compares false and stays.
  if (!(length_sq * inverse_length > reach)) return e;
  return scale(e, reach * inverse_length);
}

// The refined reciprocal of an effective mass, or none when the mass cannot
// scale a lane (zero, negative, infinite or NaN).
bool usable_mass(float k, float& inverse) {
  if (!(k > 0.0f) || !std::isfinite(k)) return false;
  inverse = math::refined_reciprocal(k);
  return std::isfinite(inverse);
}

}  // namespace

float inertia_quadratic_form(const math::RotatedInertia& m, const Vec3& v) {
  const float row_x = std::fma(m.xz, v.z, std::fma(m.xy, v.y, m.xx * v.x));
  const float row_y = std::fma(m.yz, v.z, std::fma(m.yy, v.y, m.xy * v.x));
  const float row_z = std::fma(m.zz, v.z, std::fma(m.yz, v.y, m.xz * v.x));
  return std::fma(v.x, row_x, std::fma(v.y, row_y, v.z * row_z));
}

DriveSettings decode_drive_dynamics(const DriveDynamicsValue& value) {
  const auto& w = value.words;
  return {std::bit_cast<float>(w[0]), std::bit_cast<float>(w[1]), std::bit_cast<float>(w[2]), w[3],
          std::bit_cast<float>(w[4]), std::bit_cast<float>(w[5]), std::bit_cast<float>(w[6]), w[7]};
}

DriveDynamicsValue encode_drive_dynamics(const DriveSettings& d) {
  return {{std::bit_cast<uint32_t>(d.linear_stiffness), std::bit_cast<uint32_t>(d.linear_damping),
           std::bit_cast<uint32_t>(d.linear_limit), d.linear_mode,
           std::bit_cast<uint32_t>(d.angular_stiffness), std::bit_cast<uint32_t>(d.angular_damping),
           std::bit_cast<uint32_t>(d.angular_limit), d.angular_mode}};
}

DriveRowInput build_drive_row_input(const DriveFramesValue& frames,
                                    const DriveDynamicsValue& dynamics,
                                    const bodies::RigidBodySnapshot& body_a,
                                    const bodies::RigidBodySnapshot& body_b, float time_step,
                                    uint32_t plan_word, uint32_t token_a, uint32_t token_b,
                                    uint32_t token_drive) {
  return {frames,     decode_drive_dynamics(dynamics),
          body_a,     body_b,
          time_step,  plan_word,
          token_a,    token_b,
          token_drive};
}

Quaternion quaternion_product(const Quaternion& a, const Quaternion& b) {
  return {std::fma(-a.z, b.y, std::fma(a.y, b.z, std::fma(a.x, b.w, a.w * b.x))),
          std::fma(a.z, b.x, std::fma(a.y, b.w, std::fma(-a.x, b.z, a.w * b.y))),
          std::fma(a.z, b.w, std::fma(-a.y, b.x, std::fma(a.x, b.y, a.w * b.z))),
          std::fma(-a.z, b.z, std::fma(-a.y, b.y, std::fma(-a.x, b.x, a.w * b.w)))};
}

std::array<Quaternion, 4> relative_frame_quaternions(const Quaternion& qa, const Quaternion& qb) {
  const Quaternion conj_b{-qb.x, -qb.y, -qb.z, qb.w};
  // qA ⊗ i, qA ⊗ j and qA ⊗ k are exact sign permutations of qA, so each
  // result component stays one sum of four products.
  const Quaternion ai{qa.w, qa.z, -qa.y, -qa.x};
  const Quaternion aj{-qa.z, qa.w, qa.x, -qa.y};
  const Quaternion ak{qa.y, -qa.x, qa.w, -qa.z};
  return {quaternion_product(ai, conj_b), quaternion_product(aj, conj_b),
          quaternion_product(ak, conj_b), quaternion_product(qa, conj_b)};
}

DriveBodyResponse drive_body_response(const bodies::RigidBodySnapshot& body, const Vec3& lever,
                                      const std::array<Vector4, kDriveLanes>& directions) {
  DriveBodyResponse r{};
  if (!is_active(body.state)) return r;
  const math::RotatedInertia& m = body.inverse_inertia_world;
  for (std::size_t i = 0; i < 3; ++i) {
    const Vec3 u = math::vec3_cross(lever, xyz(directions[i]));
    r.effective_mass[i] = m.scalar + inertia_quadratic_form(m, u);
    r.effective_mass[3 + i] = inertia_quadratic_form(m, xyz(directions[3 + i]));
  }
  r.inverse_inertia = {Vector4{m.xx, m.xy, m.xz, m.scalar}, Vector4{m.xy, m.yy, m.yz, m.scalar},
                       Vector4{m.xz, m.yz, m.zz, m.scalar}};
  return r;
}

DriveRow compute_drive_row(const DriveRowInput& in) {
  const bodies::RigidBodySnapshot& A = in.body_a;
  const bodies::RigidBodySnapshot& B = in.body_b;
  const float h = in.time_step;
  const float h2 = h * h;
  DriveRow row{};

  const Quaternion qwa = quaternion_product(A.orientation, in.frames.child.rotation);
  const Quaternion qwb = quaternion_product(B.orientation, in.frames.parent.rotation);

  row.lever_a = combine_rows(A.rotation, in.frames.child.position);
  row.lever_b = combine_rows(B.rotation, in.frames.parent.position);
  Vec3 e = math::vec3_sub(math::vec3_add(B.position, row.lever_b),
                          math::vec3_add(A.position, row.lever_a));

  const std::array<Vector4, 3> d = axes_of(qwb);

  // Angular errors from the relative rotation of the two world frames.
  const std::array<Quaternion, 4> q = relative_frame_quaternions(qwa, qwb);
  std::array<float, 3> s{q[0].w, q[1].w, q[2].w};
  std::array<float, 3> s2{};
  for (std::size_t n = 0; n < 3; ++n) {
    const float sq = s[n] * s[n];
    s2[n] = sq < 0.0f ? 0.0f : (sq > 1.0f ? 1.0f : sq);
  }
  const bool degenerate = s2[0] == 1.0f || s2[1] == 1.0f || s2[2] == 1.0f;
  std::array<Vector4, 3> a{};
  Vec3 angular_error{};
  float* errors[3] = {&angular_error.x, &angular_error.y, &angular_error.z};
  for (std::size_t n = 0; n < 3; ++n) {
    const float g = degenerate ? 1.0f : math::refined_rsqrt(1.0f - s2[n]);
    *errors[n] = (2.0f * s[n]) * g;
    a[n] = degenerate ? d[n] : Vector4{q[n].x * g, q[n].y * g, q[n].z * g, 0.0f};
  }

  const DriveSettings& dyn = in.dynamics;
  const Softness lin = softness(h, dyn.linear_stiffness, dyn.linear_damping, dyn.linear_mode);
  const Softness ang = softness(h, dyn.angular_stiffness, dyn.angular_damping, dyn.angular_mode);
  if (dyn.linear_mode == kDriveModeRateLimited) e = shorten(e, h, dyn.linear_stiffness);
  if (dyn.angular_mode == kDriveModeRateLimited) {
    angular_error = shorten(angular_error, h, dyn.angular_stiffness);
  }
  row.linear_factor = lin.factor;
  row.angular_factor = ang.factor;

  const auto point = [](const Vec3& base, const Vec3& spin, const Vec3& lever) {
    return math::vec3_add(base, math::vec3_cross(spin, lever));
  };
  const Vec3 dv = math::vec3_sub(point(B.linear_velocity, B.angular_velocity, row.lever_b),
                                 point(A.linear_velocity, A.angular_velocity, row.lever_a));
  const Vec3 da = math::vec3_sub(point(B.acceleration, B.accumulated, row.lever_b),
                                 point(A.acceleration, A.accumulated, row.lever_a));
  const Vec3 dw = math::vec3_sub(B.angular_velocity, A.angular_velocity);
  const Vec3 dalpha = math::vec3_sub(B.accumulated, A.accumulated);

  // Linear target: acceleration, position and velocity terms.
  const float lin_acc = lin.factor * h2;
  const float lin_vel = lin.c1 * h;
  const auto target = [&](float acc, float err, float vel) {
    return std::fma(lin_vel, vel, std::fma(lin.c0, err, lin_acc * acc));
  };
  const Vec3 E{target(da.x, e.x, dv.x), target(da.y, e.y, dv.y), target(da.z, e.z, dv.z)};

  for (std::size_t n = 0; n < 3; ++n) {
    row.direction[n] = {d[n].x, d[n].y, d[n].z, 0.0f};
    row.direction[3 + n] = a[n];
  }
  const DriveBodyResponse ra = drive_body_response(A, row.lever_a, row.direction);
  const DriveBodyResponse rb = drive_body_response(B, row.lever_b, row.direction);
  row.inverse_inertia_a = ra.inverse_inertia;
  row.inverse_inertia_b = rb.inverse_inertia;

  const float ang_acc = ang.factor * h2;
  const float ang_vel = ang.c1 * h;
  for (std::size_t i = 0; i < kDriveLanes; ++i) {
    const bool linear = i < 3;
    const Vec3 axis = xyz(row.direction[i]);
    float inverse = 0.0f;
    if (!usable_mass(ra.effective_mass[i] + rb.effective_mass[i], inverse)) {
      row.guarded_lanes = static_cast<uint8_t>(row.guarded_lanes | (1u << i));
      continue;
    }
    float numerator;
    if (linear) {
      numerator = dot(E, axis);
    } else {
      const float err = i == 3 ? angular_error.x : (i == 4 ? angular_error.y : angular_error.z);
      numerator =
          std::fma(ang_vel, dot(axis, dw), std::fma(ang.c0, err, ang_acc * dot(axis, dalpha)));
    }
    row.scaled_direction[i] = lanes(scale(axis, inverse));
    row.bias[i] = numerator * inverse;
    row.limit[i] = (h2 * (linear ? dyn.linear_limit : dyn.angular_limit)) * inverse;
  }

  row.token_a = in.token_a;
  row.token_b = in.token_b;
  row.token_drive = in.token_drive;
  row.plan_word = in.plan_word;
  return row;
}

bool drive_row_is_finite(const DriveRow& row) {
  const auto finite3 = [](const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  };
  const auto finite4 = [](const Vector4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
  };
  bool ok = finite3(row.lever_a) && finite3(row.lever_b) && std::isfinite(row.linear_factor) &&
            std::isfinite(row.angular_factor);
  for (std::size_t i = 0; i < kDriveLanes; ++i) {
    ok = ok && finite4(row.scaled_direction[i]) && finite4(row.direction[i]) &&
         std::isfinite(row.bias[i]) && !std::isnan(row.limit[i]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    ok = ok && finite4(row.inverse_inertia_a[i]) && finite4(row.inverse_inertia_b[i]);
  }
  return ok;
}

void solve_drive_row(DriveRow& row, bodies::SolverVelocityRecord& ra,
                     bodies::SolverVelocityRecord& rb) {
  const Vec3 va = xyz(ra.primary_linear);
  const Vec3 wa = xyz(ra.primary_angular);
  const Vec3 vb = xyz(rb.primary_linear);
  const Vec3 wb = xyz(rb.primary_angular);
  const Vec3 u = math::vec3_sub(math::vec3_add(vb, math::vec3_cross(wb, row.lever_b)),
                                math::vec3_add(va, math::vec3_cross(wa, row.lever_a)));
  const Vec3 w = math::vec3_sub(wb, wa);

  std::array<float, kDriveLanes> delta{};
  for (std::size_t i = 0; i < kDriveLanes; ++i) {
    const Vector4& sd = row.scaled_direction[i];
    const Vec3& rel = i < 3 ? u : w;
    const float old = row.accumulated[i];
    const float summed = std::fma(sd.z, rel.z, std::fma(sd.y, rel.y, std::fma(sd.x, rel.x, old)));
    const float factor = i < 3 ? row.linear_factor : row.angular_factor;
    const float raw = std::fma(factor, summed, row.bias[i]);
    const float limit = row.limit[i];
    float clamped = std::isnan(raw) ? limit : raw;
    if (clamped > limit) clamped = limit;
    if (clamped < -limit) clamped = -limit;
    delta[i] = clamped - old;
    row.accumulated[i] = clamped;
  }

  const auto impulse = [&](std::size_t first) {
    const Vector4& d0 = row.direction[first];
    const Vector4& d1 = row.direction[first + 1];
    const Vector4& d2 = row.direction[first + 2];
    const auto lane = [&](float Vector4::*c) {
      return std::fma(delta[first + 2], d2.*c,
                      std::fma(delta[first + 1], d1.*c, delta[first] * (d0.*c)));
    };
    return Vec3{lane(&Vector4::x), lane(&Vector4::y), lane(&Vector4::z)};
  };
  const Vec3 U = impulse(0);
  const Vec3 T = impulse(3);

  const auto apply = [&](bodies::SolverVelocityRecord& r, const std::array<Vector4, 3>& inertia,
                         const Vec3& lever, float sign) {
    const float m = inertia[0].w * sign;
    Vector4& v = r.primary_linear;
    v.x = std::fma(m, U.x, v.x);
    v.y = std::fma(m, U.y, v.y);
    v.z = std::fma(m, U.z, v.z);
    const Vec3 t = math::vec3_add(math::vec3_cross(lever, U), T);
    const auto lane = [&](float Vector4::*c) {
      return std::fma(t.z, inertia[2].*c, std::fma(t.y, inertia[1].*c, t.x * (inertia[0].*c)));
    };
    Vector4& o = r.primary_angular;
    o.x = std::fma(sign, lane(&Vector4::x), o.x);
    o.y = std::fma(sign, lane(&Vector4::y), o.y);
    o.z = std::fma(sign, lane(&Vector4::z), o.z);
  };
  apply(ra, row.inverse_inertia_a, row.lever_a, 1.0f);
  apply(rb, row.inverse_inertia_b, row.lever_b, -1.0f);
}

}  // namespace tarvo2::core::physics::solver::drives
