#pragma once

// The geometry of the walking-step selection: where a walking character's
// next step lands, compared against the ballistic trajectory it is on. Both
// operations follow the console float rules: denormals flushed to a zero of
// their sign, reciprocals and reciprocal square roots refined by Newton steps.

#include <cstdint>
#include <optional>

#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/player/offboard/trajectory_plane_crossing.hpp"

namespace tarvo2::core::physics::solver::contacts {

using StepTrajectory = player::offboard::BallisticTrajectory;

struct StepPoint {
  uint32_t flags;
  float value;  // carried along with the point and interpolated with it
  math::Vec3 position;
};

struct StepApproach {
  StepPoint point;
  float distance;
};

// The point of the candidate pair on the trajectory's vertical plane (or the
// candidate nearer to it) and how close the trajectory comes to that point
// over the next two seconds, sampled at 60 Hz.
StepApproach closest_step_approach(const StepTrajectory& trajectory, const StepPoint& first,
                                   const StepPoint& second);

// Where the trajectory comes down through the height of `height`, projected
// onto the segment from `start` to `end`; none without a crossing.
std::optional<StepPoint> cast_step_segment(const StepTrajectory& trajectory,
                                           const StepPoint& height, const StepPoint& start,
                                           const StepPoint& end);

}  // namespace tarvo2::core::physics::solver::contacts
