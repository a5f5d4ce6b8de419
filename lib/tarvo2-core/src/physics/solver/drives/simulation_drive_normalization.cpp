#include "lib/tarvo2-core/src/physics/solver/drives/simulation_drive_normalization.hpp"

#include <cmath>

#include "lib/tarvo2-core/src/math/console_float.hpp"
#include "lib/tarvo2-core/src/math/lane_helpers.hpp"

namespace tarvo2::core::physics::solver::drives {

using math::Vector4;
using Kind = DriveNormalizationOutcome::Kind;

namespace {

Vector4 refine_lanes(const Vector4& x, const Vector4& r) {
  return {math::native_rsqrt_refined(x.x, r.x), math::native_rsqrt_refined(x.y, r.y),
          math::native_rsqrt_refined(x.z, r.z), math::native_rsqrt_refined(x.w, r.w)};
}

Vector4 mul(const Vector4& a, const Vector4& b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}

bool finite(const Vector4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

}  // namespace

std::pair<Vector4, Vector4> refine_quaternion_scale_pair(const Vector4& x1, const Vector4& x2,
                                                         const Vector4& r1, const Vector4& r2) {
  return {refine_lanes(x1, r1), refine_lanes(x2, r2)};
}

DriveNormalizationOutcome normalize_drive_frames(SimulationDrivePool& pool) {
  DriveNormalizationOutcome outcome;
  if (!drive_lists_cover_pool(pool)) return outcome;
  DriveLink link = pool.anchors[kDriveActiveList].head;
  while (link.names_slot()) {
    DriveSlot& slot = pool.slots[link.slot_index()];
    link = slot.next;
    if (!slot.frames) continue;
    auto guard = slot.frames->lock();
    if (!guard) return {Kind::kPoisoned, slot.id, outcome.degenerate_rotations};
    DriveFramesValue& frames = **guard;
    math::Quaternion& q = frames.child.rotation;
    math::Quaternion& p = frames.parent.rotation;
    const Vector4 xq = math::lane_squared_length(q);
    const Vector4 xp = math::lane_squared_length(p);
    const auto [sq, sp] = refine_quaternion_scale_pair(xq, xp, math::lane_reciprocal_sqrt(xq),
                                                       math::lane_reciprocal_sqrt(xp));
    for (auto [rotation, scale] : {std::pair{&q, sq}, std::pair{&p, sp}}) {
      const Vector4 scaled = mul(*rotation, scale);
      if (finite(scaled)) {
        *rotation = scaled;
      } else {
        ++outcome.degenerate_rotations;
      }
    }
  }
  outcome.kind =
      link == bodies::SlotLink::anchor(kDriveActiveList) ? Kind::kCompleted : Kind::kNotRun;
  return outcome;
}

float clamp_unit(float x) {
  if (std::isnan(x)) return 1.0f;
  if (x <= 0.0f) return 0.0f;
  return x > 1.0f ? 1.0f : x;
}

float clamp_unit_nonzero(float x) {
  if (std::isnan(x)) return 1.0f;
  const float at_least = x > 0.001f ? x : 0.001f;
  return at_least < 1.0f ? at_least : 1.0f;
}

}  // namespace tarvo2::core::physics::solver::drives
