#pragma once

// Drive frame renormalisation and the unit clamps. The attachment rotations
// of a drive's frames are written by its owner and drift from unit length
// over many updates, so once per frame every Active drive's two rotations are
// rescaled to unit length in place, under the frames' lock, before the drive
// phase reads them.

#include <cstdint>
#include <utility>

#include "lib/tarvo2-core/src/math/native_vector.hpp"
#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_pool.hpp"

namespace tarvo2::core::physics::solver::drives {

struct DriveNormalizationOutcome {
  enum class Kind : uint8_t { kNotRun, kCompleted, kPoisoned };
  Kind kind = Kind::kNotRun;
  uint32_t slot = 0;  // Poisoned: the slot whose frames lock was poisoned
  // Rotations of zero or non-finite length: they have no direction to keep,
  // so they were left as they were (the drive phase reports the rows they
  // make unusable).
  uint32_t degenerate_rotations = 0;
  bool operator==(const DriveNormalizationOutcome&) const = default;
};

DriveNormalizationOutcome normalize_drive_frames(SimulationDrivePool& pool);

// x1, x2: a quaternion's squared length in every lane; r1, r2: first
// estimates of 1/sqrt(x1) and 1/sqrt(x2), each lane refined by two Newton
// steps.
std::pair<math::Vector4, math::Vector4> refine_quaternion_scale_pair(const math::Vector4& x1,
                                                                     const math::Vector4& x2,
                                                                     const math::Vector4& r1,
                                                                     const math::Vector4& r2);

// [0, 1]: at or below zero (-0 included) gives +0, NaN gives 1.
float clamp_unit(float x);
// [0.001, 1]: NaN gives 1.
float clamp_unit_nonzero(float x);

}  // namespace tarvo2::core::physics::solver::drives
