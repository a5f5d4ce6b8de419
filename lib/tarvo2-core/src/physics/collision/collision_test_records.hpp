#pragma once

// The test records that the batch slots of the collision query world keep,
// one list per family: line tests, trajectory tests and walking-step
// requests. A record holds one test's input and, after a run, its result.
// The lists only grow; a slot's test count says how many leading records
// belong to the current batch, and later records are reused by later pushes.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_mesh_line.hpp"

namespace tarvo2::core::physics::collision {

struct LineTestRecord {
  LineHit result;
  LineTest test;
};

// A ballistic flight: only x, y and z of the vectors are used, y up.
struct BallisticTrajectory {
  math::NativeVector position{};
  math::NativeVector velocity{};  // units per second
  math::NativeVector gravity{};   // units per second squared
  float maximum_time = 0.0f;      // seconds
  float radius = 0.0f;
  float error_start = 0.0f;  // fractions of the radius
  float error_end = 0.0f;
};

// The motion of one tick.
struct SegmentTrajectory {
  math::NativeVector start{};
  math::NativeVector displacement{};
  float radius = 0.0f;
};

using TrajectoryTest = std::variant<BallisticTrajectory, SegmentTrajectory>;

using TimeLanes = std::array<float, 4>;

struct TrajectoryNativeResult {
  math::NativeVector position{};
  math::NativeVector normal{};
  math::NativeVector ground_normal{};
  TimeLanes collision_time{};  // every lane holds the time
  std::int32_t collision_frame = 0;
  std::uint32_t surface_id = 0;
};

// Written when a test is queued and again when it misses.
TrajectoryNativeResult trajectory_no_hit();

struct TrajectoryTestRecord {
  TrajectoryNativeResult result = trajectory_no_hit();
  TrajectoryTest test;
};

// A record is a hit when its time lanes are not negative; a queued record
// that has not run reads as no hit.
bool trajectory_record_hit(const TrajectoryTestRecord& record);

inline constexpr std::uint8_t kWalkingStepVelocity = 0x02;
inline constexpr std::uint8_t kWalkingStepExtraSearch = 0x04;
inline constexpr std::uint8_t kWalkingStepChain = 0x08;
inline constexpr std::uint8_t kWalkingStepSprint = 0x10;

struct WalkingStepInput {
  math::NativeVector position{};
  math::NativeVector launch_offset{};
  math::NativeVector target_offset{};  // in velocity mode the launch velocity
  math::NativeVector drop_velocity{};
  float apex_or_time = 0.0f;  // in velocity mode the flight time
  float spread_angle = 0.0f;
  float heading_offset = 0.0f;
  float maximum_height = 0.0f;
  std::uint8_t flags = 0;
};

struct WalkingStepResult {
  // The trajectory part, which a reset keeps.
  math::NativeVector trajectory_start{};
  math::NativeVector launch_velocity{};
  math::NativeVector gravity{};
  TimeLanes flight_time{};
  // The result part.
  math::NativeVector hit_position{};
  math::NativeVector hit_normal{};
  math::NativeVector hit_ground_normal{};
  TimeLanes hit_time{};
  std::uint32_t hit_frame = 0;
  std::uint32_t hit_surface = 0;
  math::NativeVector step_position{};
  math::NativeVector step_normal{};
  std::uint32_t step_surface = 0;
  std::int32_t step_index = 0;  // -1: not queried in the last run
  std::array<float, 5> step_hit_times{};
  std::uint8_t found = 0;
};

// Clears the result part to its reset values; the trajectory part stays.
void reset_walking_step_result(WalkingStepResult& result);
// A result slot of a new request: reset values, a zero trajectory part with
// w present and a flight time of -1.
WalkingStepResult new_walking_step_result();

inline constexpr std::size_t kWalkingStepInputLimit = 4;
inline constexpr std::size_t kWalkingStepResultSlots = 20;

// Input i uses slots 4i (direct), 4i + 1 (drop), 4i + 2 and 4i + 3
// (rotated); slots 16 to 19 are never written by a run.
struct WalkingStepRequest {
  std::vector<WalkingStepInput> inputs;  // 1 to 4 for a run
  std::array<WalkingStepResult, kWalkingStepResultSlots> results{};
};

WalkingStepRequest new_walking_step_request();

}  // namespace tarvo2::core::physics::collision
