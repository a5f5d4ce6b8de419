#include "lib/tarvo2-core/src/physics/solver/contacts/contact_solver_block.hpp"

#include <bit>
#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"

namespace tarvo2::core::physics::solver::contacts {
namespace {

constexpr float kSmallestNormal = 1.1754944e-38f;

math::Vec3 sub(const math::Vec3& a, const math::Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

math::Vec3 add(const math::Vec3& a, const math::Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}

math::Vec3 cross(const math::Vec3& a, const math::Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

math::Vec3 scale(const math::Vec3& a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}

float dot(const math::Vec3& a, const math::Vec3& b) {
  return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

float dot(const math::Vector4& a, const math::Vector4& b) {
  return (a.x * b.x + a.y * b.y) + a.z * b.z;
}

math::Vector4 with_w(const math::Vec3& v, float w) {
  return {v.x, v.y, v.z, w};
}

// Velocity of the body's material point `point`.
math::Vec3 point_velocity(const ContactSide& side, const math::Vec3& point) {
  return add(side.linear_velocity, cross(side.angular_velocity, sub(point, side.centre)));
}

bool has_nan(const math::Vector4& v) {
  return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z);
}

float square(float x) {
  return x * x;
}

// (|d|^2 - 1)^2 plus the squared dots with the other two directions.
float orthonormal_error(const math::Vector4& d, const math::Vector4& e, const math::Vector4& f) {
  return (square(dot(d, d) - 1.0f) + square(dot(d, e))) + square(dot(d, f));
}

}  // namespace

float lane_from_bits(uint32_t bits) {
  return std::bit_cast<float>(bits);
}
uint32_t lane_bits(float lane) {
  return std::bit_cast<uint32_t>(lane);
}

ContactSolverBlock build_contact_solver_block(const ContactGeometry& c,
                                              const ContactFriction& friction) {
  const math::Vec3 u = sub(point_velocity(c.b, c.point_b), point_velocity(c.a, c.point_a));
  const math::Vec3& n = c.normal;

  // The tangent follows the sliding direction; without one (a velocity along
  // the normal, or none) a world axis projected into the contact plane
  // stands in: x, unless the normal lies too close to it, then -z.
  math::Vec3 raw = cross(u, n);
  float length_squared = dot(raw, raw);
  if (!(length_squared >= kSmallestNormal)) {
    if (n.x * n.x <= 0.5f) {
      length_squared = 1.0f - n.x * n.x;
      raw = {length_squared, -(n.x * n.y), -(n.x * n.z)};
    } else {
      length_squared = 1.0f - n.z * n.z;
      raw = {n.x * n.z, n.y * n.z, -length_squared};
    }
  }
  const float r = math::native_reciprocal_sqrt(length_squared);
  const math::Vec3 t1 = scale(raw, r);
  const math::Vec3 t2 = scale(cross(n, raw), r);

  const uint32_t tag = ((c.tag_0 & 0xFFFFu) << 16) | (c.tag_1 >> 16);
  ContactSolverBlock block{};
  block.point_a = with_w(c.point_a, lane_from_bits(c.token_a));
  block.point_b = with_w(c.point_b, lane_from_bits(c.token_b));
  block.normal = with_w(n, friction.restitution);
  block.tangent_1 = with_w(t1, friction.static_friction);
  block.tangent_2 = with_w(t2, friction.sliding_friction);
  block.relative_velocity = with_w(u, lane_from_bits(tag));
  block.centre_a = with_w(c.a.centre, lane_from_bits(c.a.token));
  block.centre_b = with_w(c.b.centre, lane_from_bits(c.b.token));
  block.inverse_inertia_a0 = c.a.inverse_inertia_0;
  block.inverse_inertia_b0 = c.b.inverse_inertia_0;
  block.inverse_inertia_a1 = c.a.inverse_inertia_1;
  block.inverse_inertia_b1 = c.b.inverse_inertia_1;
  block.linear_a = c.a.linear_term;
  block.linear_b = c.b.linear_term;
  block.angular_a = c.a.angular_term;
  block.angular_b = c.b.angular_term;
  return block;
}

bool check_contact_solver_block(const ContactSolverBlock& b, float tolerance) {
  for (const math::Vector4* v :
       {&b.point_a, &b.point_b, &b.normal, &b.tangent_1, &b.tangent_2, &b.relative_velocity}) {
    if (has_nan(*v)) return false;
  }
  const float mu_s = b.tangent_1.w;
  const float mu_d = b.tangent_2.w;
  const float h = b.normal.w;
  if (!(0.0f <= mu_d && mu_d <= mu_s)) return false;
  if (!(0.0f <= h && h <= 1.0f)) return false;
  const float e_n = orthonormal_error(b.normal, b.tangent_1, b.tangent_2);
  const float e_t2 = orthonormal_error(b.tangent_2, b.normal, b.tangent_1);
  const float e_t1 = orthonormal_error(b.tangent_1, b.normal, b.tangent_2);
  const float total = (square(e_n) + square(e_t2)) + square(e_t1);
  if (!(-tolerance <= total && total <= tolerance)) return false;
  return lane_bits(b.point_a.w) != lane_bits(b.point_b.w);
}

}  // namespace tarvo2::core::physics::solver::contacts
