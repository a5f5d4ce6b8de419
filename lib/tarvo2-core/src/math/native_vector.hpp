#pragma once

// NativeVector, the vector of the ported console code, and the system's own
// four- and three-float vectors, with the console-float rules of every
// operation: which components are flushed, the order of sums, the fused
// steps, the length thresholds and the fallbacks.
//
// The console offered most dot products and lengths in a fallible form that
// never fails; here they are plain values.

#include <cstdint>
#include <optional>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/console_float.hpp"

namespace tarvo2::core::math {

struct Vector4 {
  float x;
  float y;
  float z;
  float w;
};

struct Vec3 {
  float x;
  float y;
  float z;
};

// Console layout: a w presence flag (0 or 1) and w, then x, y, z. Operations
// compute w even when it is absent; its value is then unspecified.
struct NativeVector {
  uint32_t w_present;
  float w;
  float x;
  float y;
  float z;
};

enum class NativeVectorErrorKind : uint8_t {
  kNegativeMaximum,    // bits: the negative maximum passed
  kIntegerConversion,  // bits: the value that did not convert to an integer
};

struct NativeVectorError {
  NativeVectorErrorKind kind;
  uint32_t bits;
};

// --- conversions and lane-wise operations (no flushing) ---

inline Vector4 native_vector_to_vec4(const NativeVector& v) {
  return {v.x, v.y, v.z, v.w_present != 0 ? v.w : 0.0f};
}

inline NativeVector native_vector_from_vec4(const Vector4& v) { return {1, v.w, v.x, v.y, v.z}; }

inline NativeVector native_vector_add(const NativeVector& a, const NativeVector& b) {
  return {a.w_present & b.w_present, a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z};
}

inline NativeVector native_vector_sub(const NativeVector& a, const NativeVector& b) {
  return {a.w_present & b.w_present, a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z};
}

inline NativeVector native_vector_scale(const NativeVector& v, float f) {
  return {v.w_present, v.w * f, v.x * f, v.y * f, v.z * f};
}

inline Vector4 vec4_scale(const Vector4& v, float f) { return {v.x * f, v.y * f, v.z * f, v.w * f}; }

inline Vector4 vec4_abs(const Vector4& v) {
  return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(v.w)};
}

inline Vector4 vec4_splat(float f) { return {f, f, f, f}; }

inline Vector4 vec4_mul_add(const Vector4& a, const Vector4& b, const Vector4& c) {
  return {std::fma(a.x, b.x, c.x), std::fma(a.y, b.y, c.y), std::fma(a.z, b.z, c.z),
          std::fma(a.w, b.w, c.w)};
}

inline Vec3 vec3_add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 vec3_sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// fma(b, s, a) lane by lane.
inline NativeVector native_vector_mul_add(const NativeVector& a, const NativeVector& b, float s) {
  return {a.w_present & b.w_present, std::fma(b.w, s, a.w), std::fma(b.x, s, a.x),
          std::fma(b.y, s, a.y), std::fma(b.z, s, a.z)};
}

inline float native_vector_l1_norm(const NativeVector& v) {
  return (std::fabs(v.y) + std::fabs(v.z)) + std::fabs(v.x);
}

// --- dot products: components flushed, rounded products, (x + y) + z, sum
// flushed; w takes no part ---

inline float console_dot(float ax, float ay, float az, float bx, float by, float bz) {
  const float px = flush_denormal(ax) * flush_denormal(bx);
  const float py = flush_denormal(ay) * flush_denormal(by);
  const float pz = flush_denormal(az) * flush_denormal(bz);
  return flush_denormal((px + py) + pz);
}

inline float native_dot3(const Vector4& a, const Vector4& b) {
  return console_dot(a.x, a.y, a.z, b.x, b.y, b.z);
}
inline float native_dot3_vec3(const Vec3& a, const Vec3& b) {
  return console_dot(a.x, a.y, a.z, b.x, b.y, b.z);
}
inline float native_vector_dot(const NativeVector& a, const NativeVector& b) {
  return console_dot(a.x, a.y, a.z, b.x, b.y, b.z);
}
// The same value under the names the ported callers use.
inline float native_dot3_pair(const Vector4& a, const Vector4& b) { return native_dot3(a, b); }
inline float native_vector_dot_via_vec4(const NativeVector& a, const NativeVector& b) {
  return native_dot3(native_vector_to_vec4(a), native_vector_to_vec4(b));
}

// --- lengths ---

// The flushed squared length of (x, y, z).
inline float console_length_sq(float x, float y, float z) { return console_dot(x, y, z, x, y, z); }

// Length from a flushed squared length: refined, +0 for a zero.
inline float console_length_from_sq(float s) {
  return native_sqrt_refined(s, native_reciprocal_sqrt(s));
}

inline float native_length3(const NativeVector& v) {
  return console_length_from_sq(console_length_sq(v.x, v.y, v.z));
}
inline float native_length3_vec4(const Vector4& v) {
  return console_length_from_sq(console_length_sq(v.x, v.y, v.z));
}
inline float native_vector_length(const NativeVector& v) {
  return native_length3_vec4(native_vector_to_vec4(v));
}

// --- normalisations: squared lengths up to 1e-12 take the fallback ---

// All four lanes scaled; a zero vector gives NaN lanes.
Vector4 native_normalize3_result(const Vector4& v);
Vector4 native_normalize3_or(const Vector4& v, const Vector4& fallback);
// The fallback comes back as a NativeVector with w present.
NativeVector native_vector_normalize_or(const NativeVector& v, const Vector4& fallback);
NativeVector normalize_native_vector_or(const NativeVector& v, const NativeVector& fallback);
// The fallback is w present with value 0 and x = y = z = 0.
NativeVector native_vector_normalize_or_zero(const NativeVector& v);

// --- cross products (fused, no flushing) ---

inline float fused_cross_lane(float a1, float b1, float a2, float b2) {
  return std::fma(-a1, b1, a2 * b2);
}

inline Vector4 native_cross3(const Vector4& a, const Vector4& b) {
  return {fused_cross_lane(a.z, b.y, a.y, b.z), fused_cross_lane(a.x, b.z, a.z, b.x),
          fused_cross_lane(a.y, b.x, a.x, b.y), fused_cross_lane(a.w, b.w, a.w, b.w)};
}

inline Vec3 vec3_cross(const Vec3& a, const Vec3& b) {
  return {fused_cross_lane(a.z, b.y, a.y, b.z), fused_cross_lane(a.x, b.z, a.z, b.x),
          fused_cross_lane(a.y, b.x, a.x, b.y)};
}

NativeVector native_vector_cross(const NativeVector& a, const NativeVector& b);

// --- other operations ---

// Rescales v to at most `maximum`; vectors shorter than 2^-16 come back
// unchanged. Fails only for a negative maximum (-0 is not negative).
base::Result<NativeVector, NativeVectorError> native_vector_clamp_length(const NativeVector& v,
                                                                         float maximum);

struct AngleBetween {
  Vector4 unit_a;
  Vector4 unit_b;
  float angle;
};

// None when either squared length is at most 1e-4.
std::optional<AngleBetween> native_angle_between(const Vector4& a, const Vector4& b);

// Angle from a to b around the axis, in [0, 2pi]; 0 when degenerate.
float native_angle_around_axis(const Vector4& a, const Vector4& b, const Vector4& axis);

// Squared x-z distance of p and q minus r*r; negative when p lies within r.
float planar_distance_sq_minus_radius_sq(const Vector4& p, const Vector4& q, float r);

}  // namespace tarvo2::core::math
