#include "lib/tarvo2-core/src/physics/player/offboard/trajectory_plane_crossing.hpp"

namespace tarvo2::core::physics::player::offboard {

using math::Vec3;

Vec3 trajectory_position(const BallisticTrajectory& tr, float t) {
  const float half_tt = 0.5f * (t * t);
  const auto lane = [&](float p, float v, float a) { return (p + v * t) + a * half_tt; };
  return {lane(tr.start.x, tr.velocity.x, tr.acceleration.x),
          lane(tr.start.y, tr.velocity.y, tr.acceleration.y),
          lane(tr.start.z, tr.velocity.z, tr.acceleration.z)};
}

std::optional<float> trajectory_plane_crossing(const BallisticTrajectory& tr, const Vec3& point,
                                               const Vec3& normal) {
  const float a = math::native_dot3_vec3(tr.acceleration, normal) * 0.5f;
  const float b = math::native_dot3_vec3(tr.velocity, normal);
  const float c = math::native_dot3_vec3(math::vec3_sub(tr.start, point), normal);
  const float discriminant = math::flush_denormal(b * b - (4.0f * a) * c);
  if (discriminant < 0.0f) return std::nullopt;
  const float r = math::refined_reciprocal(2.0f * a);
  if (discriminant > 0.0f) {
    const float root =
        math::native_sqrt_refined(discriminant, math::native_reciprocal_sqrt(discriminant));
    const float later = (root - b) * r;
    const float earlier = (-b - root) * r;
    return earlier > later ? earlier : later;
  }
  // A double root (or a NaN discriminant) counts only ahead in time.
  const float t = -b * r;
  if (t > 0.0f) return t;
  return std::nullopt;
}

}  // namespace tarvo2::core::physics::player::offboard
