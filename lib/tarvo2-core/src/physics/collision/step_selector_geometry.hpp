#pragma once

// Where a skater who walks off the board can put a foot down near the point
// where a predicted step trajectory meets the world. The world triangles
// around that point are sorted into walkable and bad (steep) ones; the hit
// point becomes at most eight candidate foot positions, pushed clear of the
// bad triangles, settled on the highest walkable triangle under each, and
// filtered. Everything is fixed-size and lives on the caller's stack.
//
// Arithmetic follows the console float rules: denormals flushed to a zero of
// their sign, reciprocal square roots refined by two Newton steps.

#include <array>
#include <cstdint>
#include <variant>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/collision/collision_tuning.hpp"
#include "lib/tarvo2-core/src/physics/collision/shared_handle.hpp"

namespace tarvo2::core::physics::collision {

inline constexpr std::size_t kStepTriangleCapacity = 64;
inline constexpr std::size_t kStepCandidateCapacity = 8;

// Tuning variables read by number each time they are used.
inline constexpr uint16_t kTuningDisplayBadTriangleInfo = 427;    // flag, off
inline constexpr uint16_t kTuningVertMinYTriangleNormal = 428;    // 0.3
inline constexpr uint16_t kTuningAdditionalGapFromVertTri = 429;  // 0.1
inline constexpr uint16_t kTuningGeomAnalyzerMinBadY = 430;       // -0.01

struct StepTriangleVertices {
  math::Vector4 v0;
  math::Vector4 v1;
  math::Vector4 v2;
  uint32_t surface_id;
};

struct StepTriangle {
  math::Vector4 normal;  // unit, w 0
  math::Vector4 v0;
  math::Vector4 v1;
  math::Vector4 v2;
  uint32_t surface_id;
};

struct StepCandidate {
  math::Vector4 push_direction;  // unit direction of the last wall push; 0 for the hit point
  math::Vector4 position;
  math::Vector4 normal;
  uint32_t surface_id;
};

struct StepSelectorGeometry {
  std::array<uint64_t, kStepTriangleCapacity> walkable;
  std::array<uint64_t, kStepTriangleCapacity> bad;
  std::array<StepTriangle, kStepTriangleCapacity> triangles;
  std::array<StepCandidate, kStepCandidateCapacity> candidates;
  math::Vector4 hit_point;
  math::Vector4 hit_normal;
  float test_radius;
  float step_radius;
  float walkable_min_normal_y;
  float maximum_height;
  uint64_t triangle_count;
  uint64_t walkable_count;
  uint64_t bad_count;
  uint64_t candidate_count;
};

// Empty lists and one candidate at the hit point (w 0), facing up, surface 0.
void init_step_selector_geometry(StepSelectorGeometry& geometry, const math::Vector4& hit_point,
                                 const math::Vector4& hit_normal, float test_radius,
                                 float step_radius, float walkable_min_normal_y,
                                 float maximum_height);

struct StepOut {
  math::Vector4 position;
  math::Vector4 normal;
  uint32_t surface_id;
};

using StepGeometryError = std::variant<TuningReadError, SharedHandleError>;

// Sorts one world triangle into the walkable or bad list, or drops it (too
// steep downward, degenerate, or beyond the 64 kept).
base::Result<std::monostate, TuningReadError> collect_step_triangle(
    StepSelectorGeometry& geometry, const StepTriangleVertices& triangle,
    const TuningReader& tuning);

// Chooses the foot position; true when one was found and written to `out`.
base::Result<bool, StepGeometryError> analyze_step_geometry(StepSelectorGeometry& geometry,
                                                            StepOut& out,
                                                            const TuningReader& tuning,
                                                            DebugDrawSlot& debug);

// Whether the horizontal disc of `radius` around (centre_x, centre_z) meets
// the triangle's x-z footprint.
bool disc_overlaps_triangle_footprint(float centre_x, float centre_z, const StepTriangle& triangle,
                                      float radius);

}  // namespace tarvo2::core::physics::collision
