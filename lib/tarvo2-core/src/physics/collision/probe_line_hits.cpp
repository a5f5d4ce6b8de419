#include "lib/tarvo2-core/src/physics/collision/probe_line_hits.hpp"

namespace tarvo2::core::physics::collision {

ProbeHits nearest_probe_hits(const ProbeTargets& targets, const ProbeSet& probe_set) {
  const std::vector<ProbeHits> per_target = targets.probe_targets(probe_set);
  ProbeHits nearest{};
  for (std::size_t line = 0; line < kProbeLines; ++line) {
    const ProbeLineHit* kept = nullptr;
    for (const ProbeHits& hits : per_target) {
      const ProbeLineHit& hit = hits[line];
      if (hit.present == 0) continue;
      if (kept == nullptr || hit.distance < kept->distance) kept = &hit;
    }
    if (kept != nullptr) {
      nearest[line] = *kept;
      nearest[line].present = 1;
    }
  }
  return nearest;
}

}  // namespace tarvo2::core::physics::collision
