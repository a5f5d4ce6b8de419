#pragma once

// Three-float arithmetic of the narrow phase. Dot products follow the console
// rules (flushed products summed as (x + y) + z); everything else, cross
// products included, is plain single precision with each operation rounded
// on its own. The narrow phase's own arithmetic fuses nothing but its Newton
// steps; shapes are placed by the shared transform routines.

#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::collision::np {

using math::Vec3;

// Squared-length limits: the single-precision epsilon for normalisations, the
// smallest normal float for closest-approach and clipping steps.
inline constexpr float kEpsilon = 1.1920929e-7f;
inline constexpr float kTiny = 1.1754944e-38f;

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 neg(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
// a + b * s, two roundings per lane.
inline Vec3 add_scaled(const Vec3& a, const Vec3& b, float s) {
  return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}
// A denormal becomes the zero of its sign; the same as math::flush_denormal,
// written as a select the compiler keeps free of branches.
inline float flush(float x) { return std::fabs(x) < kTiny ? std::copysign(0.0f, x) : x; }
// The console dot product (math::native_dot3_vec3) in that branch-free form:
// the separating-axis loop takes eight per candidate.
inline float dot(const Vec3& a, const Vec3& b) {
  const float px = flush(a.x) * flush(b.x);
  const float py = flush(a.y) * flush(b.y);
  const float pz = flush(a.z) * flush(b.z);
  return flush((px + py) + pz);
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length_sq(const Vec3& a) { return dot(a, a); }
inline bool is_zero(const Vec3& a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
inline bool is_finite(const Vec3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// a divided by its length when its squared length exceeds `limit`, else zero.
inline Vec3 unit_above(const Vec3& a, float limit) {
  const float s = length_sq(a);
  if (!(s > limit)) return {};
  const float l = std::sqrt(s);
  return {a.x / l, a.y / l, a.z / l};
}

// a divided by its length with no guard: a zero vector gives NaN lanes, which
// the separating-axis selection never picks.
inline Vec3 unit_unguarded(const Vec3& a) {
  const float l = std::sqrt(length_sq(a));
  return {a.x / l, a.y / l, a.z / l};
}

// a scaled by the reciprocal square root of its squared length refined by two
// Newton steps.
inline Vec3 unit_refined(const Vec3& a) { return scale(a, math::refined_rsqrt(length_sq(a))); }

}  // namespace tarvo2::core::physics::collision::np
