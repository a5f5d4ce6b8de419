#pragma once

// Probe sets: five line segments tested together against placed collision
// objects of the sequel-mode world. The per-target test belongs to that
// world's physics and answers each line's nearest hit on each target; here
// the answers are reduced to each line's nearest hit over all targets.

#include <array>
#include <cstdint>
#include <vector>

#include "lib/tarvo2-core/src/math/native_vector.hpp"

namespace tarvo2::core::physics::collision {

inline constexpr std::size_t kProbeLines = 5;

struct ProbeLineHit {
  float distance;
  std::array<uint32_t, 7> hit_data;  // copied as it is
  uint8_t present;                   // 1 when the line hit
  uint16_t attribute_word;           // copied as it is
  uint8_t attribute_byte;
};

using ProbeHits = std::array<ProbeLineHit, kProbeLines>;

struct ProbeSegment {
  math::Vec3 start;
  math::Vec3 end;
};
using ProbeSet = std::array<ProbeSegment, kProbeLines>;

// The sequel world's per-target test over the slice of targets it holds:
// one ProbeHits per target, in target order.
class ProbeTargets {
 public:
  virtual ~ProbeTargets() = default;
  virtual std::vector<ProbeHits> probe_targets(const ProbeSet& probe_set) const = 0;
};

// Per line, the present hit with the smallest distance; equal distances keep
// the earlier target. A line nothing hit comes out all zeros.
ProbeHits nearest_probe_hits(const ProbeTargets& targets, const ProbeSet& probe_set);

}  // namespace tarvo2::core::physics::collision
