#pragma once

// Narrow-phase shapes for tests, built the way the game builds them: a
// processed collision primitive in its own frame, placed by a transform.

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "lib/tarvo2-core/src/physics/collision/narrow_phase.hpp"

namespace tarvo2::core::physics::collision::testing {

using math::Vec3;

inline math::Matrix4 placement(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& p) {
  return {{{{x.x, x.y, x.z, 0.0f}, {y.x, y.y, y.z, 0.0f}, {z.x, z.y, z.z, 0.0f}, {p.x, p.y, p.z, 1.0f}}}};
}

inline math::Matrix4 translation(const Vec3& p) {
  return placement({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, p);
}

// Rotation by `angle` about the unit `axis` (right-handed, row vectors), then
// a move to p.
inline math::Matrix4 rotation(const Vec3& axis, float angle, const Vec3& p) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  // Rows are the images of the unit axes.
  return placement({t * x * x + c, t * x * y + s * z, t * x * z - s * y},
                   {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
                   {t * x * z + s * y, t * y * z - s * x, t * z * z + c}, p);
}

inline assembly::CollisionPrimitive primitive(uint32_t kind, const Vec3& e, float radius,
                                              uint32_t flags = 0) {
  assembly::CollisionPrimitive v;
  v.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  v.vtable_offset = kind;
  v.shape_words = {std::bit_cast<uint32_t>(e.x), std::bit_cast<uint32_t>(e.y),
                   std::bit_cast<uint32_t>(e.z)};
  v.radius = radius;
  v.flags = flags;
  return v;
}

inline NarrowPhaseShape sphere(const Vec3& c, float r) {
  return narrow_phase_shape_from_primitive(primitive(1, {}, r), translation(c));
}

// Capsules and cylinders run along their local z axis.
inline NarrowPhaseShape capsule(const math::Matrix4& t, float half_height, float r) {
  return narrow_phase_shape_from_primitive(primitive(2, {half_height, 0, 0}, r), t);
}

inline NarrowPhaseShape box(const math::Matrix4& t, const Vec3& half, float margin = 0.0f) {
  return narrow_phase_shape_from_primitive(primitive(4, half, margin), t);
}

inline NarrowPhaseShape cylinder(const math::Matrix4& t, float half_height, float r,
                                 float margin = 0.0f) {
  return narrow_phase_shape_from_primitive(primitive(5, {half_height, r, 0}, margin), t);
}

// The face normal is computed from the vertices: (V1 - V0) x (V2 - V0).
inline NarrowPhaseShape triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2, uint32_t flags = 0,
                                 const Vec3& edge_values = {}) {
  assembly::CollisionPrimitive p = primitive(3, edge_values, 0.0f, flags | kTriangleRecomputeNormal);
  p.transform = {v0.x, v0.y, v0.z, 0, v1.x, v1.y, v1.z, 0, v2.x, v2.y, v2.z, 0, 0, 0, 0, 1};
  return narrow_phase_shape_from_primitive(p, std::nullopt);
}

// A large ground triangle in y = 0 facing up, covering x and z in [-20, 20].
inline NarrowPhaseShape ground_triangle(uint32_t flags = 0) {
  return triangle({-20, 0, -20}, {-20, 0, 60}, {60, 0, -20}, flags);
}

}  // namespace tarvo2::core::physics::collision::testing
