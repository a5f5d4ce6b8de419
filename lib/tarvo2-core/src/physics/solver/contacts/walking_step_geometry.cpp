#include "lib/tarvo2-core/src/physics/solver/contacts/walking_step_geometry.hpp"

#include <cmath>

namespace tarvo2::core::physics::solver::contacts {
namespace {

using math::Vec3;

constexpr float kFrameTime = 0.016666668f;
constexpr float kApproachHorizon = 2.0f;
constexpr float kStartingBestSq = 1000000.0f;
constexpr float kMinimumSegmentLength = 1.52587891e-05f;  // 2^-16

Vec3 scale(const Vec3& v, float f) { return {v.x * f, v.y * f, v.z * f}; }

float length_sq(const Vec3& v) { return math::native_dot3_vec3(v, v); }

// The refined length from a flushed squared length; 0 for 0.
float length_from_sq(float s) { return math::console_length_from_sq(s); }

}  // namespace

StepApproach closest_step_approach(const StepTrajectory& tr, const StepPoint& first,
                                   const StepPoint& second) {
  // Normal of the trajectory's vertical plane; zero for a vertical velocity.
  const math::Vector4 plane_normal = math::native_normalize3_or(
      {-tr.velocity.z, 0.0f, tr.velocity.x, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
  const Vec3 q{plane_normal.x, plane_normal.y, plane_normal.z};
  const float d1 = math::native_dot3_vec3(q, math::vec3_sub(first.position, tr.start));
  const float d2 = math::native_dot3_vec3(q, math::vec3_sub(second.position, tr.start));
  const float a1 = std::fabs(d1);
  const float a2 = std::fabs(d2);

  StepPoint chosen{};
  if (d1 * d2 < 0.0f) {
    // Opposite sides: where the segment between them crosses the plane.
    const float s = math::refined_reciprocal(a1 + a2);
    const auto mix = [&](float p1, float p2) { return (p1 * a2 + p2 * a1) * s; };
    chosen.position = {mix(first.position.x, second.position.x),
                       mix(first.position.y, second.position.y),
                       mix(first.position.z, second.position.z)};
    chosen.value = mix(first.value, second.value);
    chosen.flags = first.flags & second.flags;
  } else {
    chosen = a1 < a2 ? first : second;
  }

  float best = kStartingBestSq;
  for (float t = 0.0f;; t += kFrameTime) {
    const float d = length_sq(math::vec3_sub(player::offboard::trajectory_position(tr, t),
                                             chosen.position));
    if (!(d < best)) break;
    best = d;
    if (t >= kApproachHorizon) break;
  }
  return {chosen, length_from_sq(best)};
}

std::optional<StepPoint> cast_step_segment(const StepTrajectory& tr, const StepPoint& height,
                                           const StepPoint& start, const StepPoint& end) {
  const std::optional<float> crossing =
      player::offboard::trajectory_plane_crossing(tr, height.position, {0.0f, 1.0f, 0.0f});
  if (!crossing) return std::nullopt;

  Vec3 direction = math::vec3_sub(end.position, start.position);
  float value_step = end.value - start.value;
  const float length = length_from_sq(length_sq(direction));
  if (length > kMinimumSegmentLength) {
    const float k = math::refined_reciprocal(length);
    direction = scale(direction, k);
    value_step = value_step * k;
  }

  const Vec3 at = player::offboard::trajectory_position(tr, *crossing);
  float s = math::native_dot3_vec3(math::vec3_sub(at, start.position), direction);
  if (std::isnan(s)) {
    s = length;
  } else {
    s = s < 0.0f ? 0.0f : s;
    s = s > length ? length : s;
  }
  return StepPoint{start.flags & end.flags, start.value + value_step * s,
                   math::vec3_add(start.position, scale(direction, s))};
}

}  // namespace tarvo2::core::physics::solver::contacts
