#include "lib/tarvo2-formats/src/collision/sphere_sweep_hits.hpp"

namespace tarvo2::formats::collision {

std::vector<SweepTriangleHit> collect_sphere_sweep_hits(std::vector<SweepTriangleRecord> records,
                                                        const Vec3& centre, const Vec3& motion,
                                                        float radius) {
  std::vector<SweepTriangleHit> hits;
  for (const auto& record : records) {
    const auto hit = sweep_sphere_triangle(centre, motion, radius, record.vertices);
    if (!hit || record.kind == kSweepIgnoredKind) continue;
    if (hits.empty()) hits.reserve(4);
    hits.push_back({*hit, record});
  }
  return hits;
}

}  // namespace tarvo2::formats::collision
