#pragma once

// Three-float vector arithmetic of the collision queries: plain single
// precision, each operation rounded on its own, sums left to right.

#include <array>
#include <cmath>

namespace tarvo2::formats::collision {

using Vec3 = std::array<float, 3>;

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec3 operator*(float s, const Vec3& a) {
  return {s * a[0], s * a[1], s * a[2]};
}
inline Vec3 operator-(const Vec3& a) {
  return {-a[0], -a[1], -a[2]};
}
inline float dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The unit vector along `a`; zero when `a` has no length.
inline Vec3 normalized(const Vec3& a) {
  const float length = std::sqrt(dot(a, a));
  if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {a[0] / length, a[1] / length, a[2] / length};
}

}  // namespace tarvo2::formats::collision
