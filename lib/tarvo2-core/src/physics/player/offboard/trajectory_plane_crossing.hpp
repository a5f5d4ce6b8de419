#pragma once

// When a ballistic trajectory crosses a plane, with the console float rules:
// denormal inputs flushed, the reciprocal of 2A and the square root of the
// discriminant refined by Newton steps.

#include <optional>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::player::offboard {

// Position p0 + v*t + a*t*t/2.
struct BallisticTrajectory {
  math::Vec3 start;
  math::Vec3 velocity;
  math::Vec3 acceleration;
};

// The position at time t.
math::Vec3 trajectory_position(const BallisticTrajectory& trajectory, float t);

// Solves n.(p(t) - point) = 0. Two roots give the later one, whatever its
// sign; a double root is a crossing only when it is positive; no real root
// is none.
std::optional<float> trajectory_plane_crossing(const BallisticTrajectory& trajectory,
                                               const math::Vec3& point, const math::Vec3& normal);

}  // namespace tarvo2::core::physics::player::offboard
