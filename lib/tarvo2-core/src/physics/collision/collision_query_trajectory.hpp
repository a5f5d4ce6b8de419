#pragma once

// Where a body moving along a path first touches the world. A ballistic test
// cuts its parabola into chords whose length keeps the chord within an error
// bound of the arc and sweeps a sphere along each in turn; a segment test
// sweeps once. A hit also gets the time the path passes the hit point
// (seconds and 60 Hz ticks) and the averaged normal of the ground around it.
// The source is the static ground pool (ground child) or a collision-object
// list (dynamic objects, vehicles).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_query_batches.hpp"

namespace tarvo2::core::physics::collision {

struct TrajectoryPredictionResult {
  math::Vec3 position{};
  math::Vec3 normal{};
  math::Vec3 ground_normal{};
  float collision_time = 0.0f;
  std::int32_t collision_frame = 0;
  std::uint32_t surface_id = 0;
  std::string debug_form() const;
};

struct BallisticPath {
  math::Vec3 p{}, v{}, g{};
  float maximum_time = 0.0f;
  float radius = 0.0f;
  float error_start = 0.0f;
  float error_end = 0.0f;
  bool ground_normal = true;
};

// What a trajectory test sweeps against.
struct TrajectorySource {
  std::span<const StaticGroundSlot> ground;       // used when `is_ground`
  std::span<const CollisionObjectInstance> objects;
  bool is_ground = true;

  fcol::CollisionResult<SphereSweepResult> sweep(const math::Vec3& from, const math::Vec3& to,
                                                 float radius) const;
  fcol::CollisionResult<std::vector<WorldTriangle>> gather(const math::Vec3& min,
                                                           const math::Vec3& max) const;
};

// A query failure, or a hit time whose tick count does not fit 32 bits
// (the rounded value).
struct TrajectoryError {
  std::variant<fcol::CollisionObjectError, float> error;
  std::string debug_form() const;
};

// A trajectory failure of one test of a slot.
struct TrajectoryRunError {
  std::variant<CollisionBatchError, TrajectoryError> error;
  std::uint32_t test = 0;  // the failed test when `error` holds a TrajectoryError
  std::string debug_form() const;
};

struct HitTime {
  float collision_time = 0.0f;
  std::int32_t collision_frame = 0;
};

// Both fail with the rounded value that did not fit a signed 32-bit tick.
base::Result<HitTime, float> segment_hit_time(const math::Vec3& start, const math::Vec3& velocity,
                                              const math::Vec3& point);
base::Result<HitTime, float> ballistic_hit_time(const BallisticPath& path, const math::Vec3& point,
                                                float from_time);

// The averaged normal of the ground under a hit: (0, 1, 0) without a
// candidate triangle among the first 64.
math::Vec3 ground_normal_from_triangles(const math::Vec3& velocity,
                                        std::span<const WorldTriangle> triangles);

base::Result<std::optional<TrajectoryPredictionResult>, TrajectoryError> sweep_ballistic_trajectory(
    const BallisticPath& path, const TrajectorySource& source);

base::Result<TrajectoryNativeResult, TrajectoryError> run_trajectory_test(
    const TrajectoryTest& test, const TrajectorySource& source);

// Runs the queued tests of a Trajectory slot, leaving the slot Running.
base::Result<void, TrajectoryRunError> run_trajectory_tests(CollisionQueryChild& child,
                                                            const CollisionSlotHandle& handle,
                                                            const TrajectorySource& source);

}  // namespace tarvo2::core::physics::collision
