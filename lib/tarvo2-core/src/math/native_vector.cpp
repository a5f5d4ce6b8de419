#include "lib/tarvo2-core/src/math/native_vector.hpp"

#include <algorithm>
#include <bit>

namespace tarvo2::core::math {
namespace {

constexpr float kNegativeNormalizeThreshold = -9.99999996e-13f;

// The refined scale factor of v, or none when its flushed squared length does
// not exceed the threshold (NaN included).
std::optional<float> normalize_factor(float x, float y, float z) {
  const float s = console_length_sq(x, y, z);
  if (!(s + kNegativeNormalizeThreshold > 0.0f)) return std::nullopt;
  return refined_rsqrt(s);
}

NativeVector scaled(const NativeVector& v, float f) {
  return {v.w_present, v.w * f, v.x * f, v.y * f, v.z * f};
}

}  // namespace

Vector4 native_normalize3_result(const Vector4& v) {
  return vec4_scale(v, refined_rsqrt(console_length_sq(v.x, v.y, v.z)));
}

Vector4 native_normalize3_or(const Vector4& v, const Vector4& fallback) {
  const std::optional<float> f = normalize_factor(v.x, v.y, v.z);
  return f ? vec4_scale(v, *f) : fallback;
}

NativeVector native_vector_normalize_or(const NativeVector& v, const Vector4& fallback) {
  const std::optional<float> f = normalize_factor(v.x, v.y, v.z);
  return f ? scaled(v, *f) : native_vector_from_vec4(fallback);
}

NativeVector normalize_native_vector_or(const NativeVector& v, const NativeVector& fallback) {
  const std::optional<float> f = normalize_factor(v.x, v.y, v.z);
  return f ? scaled(v, *f) : fallback;
}

NativeVector native_vector_normalize_or_zero(const NativeVector& v) {
  return normalize_native_vector_or(v, NativeVector{1, 0.0f, 0.0f, 0.0f, 0.0f});
}

NativeVector native_vector_cross(const NativeVector& a, const NativeVector& b) {
  const Vector4 c = native_cross3(native_vector_to_vec4(a), native_vector_to_vec4(b));
  return {a.w_present & b.w_present, c.w, c.x, c.y, c.z};
}

base::Result<NativeVector, NativeVectorError> native_vector_clamp_length(const NativeVector& v,
                                                                         float maximum) {
  if (maximum < 0.0f) {
    return base::Err(NativeVectorError{NativeVectorErrorKind::kNegativeMaximum,
                                       std::bit_cast<uint32_t>(maximum)});
  }
  const float length = native_length3(v);
  if (length < 1.52587891e-05f) return v;
  const float m = select_by_sign(maximum - length, length, maximum);
  const float r = refined_reciprocal(length);
  return NativeVector{v.w_present, (v.w * m) * r, (v.x * m) * r, (v.y * m) * r, (v.z * m) * r};
}

std::optional<AngleBetween> native_angle_between(const Vector4& a, const Vector4& b) {
  const float sa = console_length_sq(a.x, a.y, a.z);
  if (!(sa > 9.99999975e-05f)) return std::nullopt;
  const float sb = console_length_sq(b.x, b.y, b.z);
  if (!(sb > 9.99999975e-05f)) return std::nullopt;
  const Vector4 unit_a = vec4_scale(a, refined_rsqrt(sa));
  const Vector4 unit_b = vec4_scale(b, refined_rsqrt(sb));
  const float d = native_dot3(unit_a, unit_b);
  // max then min keep a NaN dot product as NaN.
  float c = d < -1.0f ? -1.0f : d;
  c = c > 1.0f ? 1.0f : c;
  return AngleBetween{unit_a, unit_b, fast_acos(c)};
}

float native_angle_around_axis(const Vector4& a, const Vector4& b, const Vector4& axis) {
  const std::optional<AngleBetween> between = native_angle_between(a, b);
  if (!between) return 0.0f;
  const Vector4 k = native_cross3(between->unit_a, between->unit_b);
  const float g = console_dot(k.x, k.y, k.z, axis.x, axis.y, axis.z);
  return g < 0.0f ? 6.28318548f - between->angle : between->angle;
}

float planar_distance_sq_minus_radius_sq(const Vector4& p, const Vector4& q, float r) {
  const float dx = flush_denormal(p.x - q.x);
  const float dz = flush_denormal(p.z - q.z);
  const float s = flush_denormal(dx * dx + dz * dz);
  return s - r * r;
}

}  // namespace tarvo2::core::math
