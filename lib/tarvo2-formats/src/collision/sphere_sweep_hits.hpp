#pragma once

// One moving sphere against a gathered list of candidate triangles: every hit
// with the triangle record it came from, in the list's order. Choosing the
// earliest is the caller's business.

#include <array>
#include <cstdint>
#include <vector>

#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"

namespace tarvo2::formats::collision {

struct SweepTriangleRecord {
  std::array<std::uint32_t, 4> caller_words{};
  Triangle vertices{};
  std::uint32_t word = 0;
  std::uint16_t kind = 0;  // 2: never reported
  std::uint32_t value = 0;
  std::uint16_t value_16 = 0;
};

struct SweepTriangleHit {
  SphereTriangleHit hit;
  SweepTriangleRecord record;
};

inline constexpr std::uint16_t kSweepIgnoredKind = 2;

std::vector<SweepTriangleHit> collect_sphere_sweep_hits(std::vector<SweepTriangleRecord> records,
                                                        const Vec3& centre, const Vec3& motion,
                                                        float radius);

}  // namespace tarvo2::formats::collision
