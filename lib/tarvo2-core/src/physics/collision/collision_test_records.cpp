#include "lib/tarvo2-core/src/physics/collision/collision_test_records.hpp"

#include <limits>

namespace tarvo2::core::physics::collision {

namespace {

constexpr math::NativeVector kOrigin{1, 0.0f, 0.0f, 0.0f, 0.0f};
constexpr math::NativeVector kUp{1, 0.0f, 0.0f, 1.0f, 0.0f};
constexpr TimeLanes kNoTime{-1.0f, -1.0f, -1.0f, -1.0f};

}  // namespace

TrajectoryNativeResult trajectory_no_hit() { return {kOrigin, kUp, kUp, kNoTime, -1, 0}; }

bool trajectory_record_hit(const TrajectoryTestRecord& record) {
  for (const float t : record.result.collision_time) {
    if (!(t >= 0.0f)) return false;
  }
  return true;
}

void reset_walking_step_result(WalkingStepResult& r) {
  r.hit_position = kOrigin;
  r.hit_normal = kUp;
  r.hit_ground_normal = kUp;
  r.hit_time = kNoTime;
  r.hit_frame = std::numeric_limits<std::uint32_t>::max();
  r.hit_surface = 0;
  r.step_position = kOrigin;
  r.step_normal = kUp;
  r.step_surface = 0;
  r.step_index = -1;
  r.step_hit_times.fill(std::numeric_limits<float>::max());
  r.found = 0;
}

WalkingStepResult new_walking_step_result() {
  WalkingStepResult r;
  r.trajectory_start = kOrigin;
  r.launch_velocity = kOrigin;
  r.gravity = kOrigin;
  r.flight_time = kNoTime;
  reset_walking_step_result(r);
  return r;
}

WalkingStepRequest new_walking_step_request() {
  WalkingStepRequest request;
  request.results.fill(new_walking_step_result());
  return request;
}

}  // namespace tarvo2::core::physics::collision
