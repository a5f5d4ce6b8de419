#include "lib/tarvo2-formats/src/collision/sphere_sweep_hits.hpp"

#include <gtest/gtest.h>

namespace tarvo2::formats::collision {
namespace {

SweepTriangleRecord wall_at(float x, std::uint16_t kind, std::uint32_t tag) {
  SweepTriangleRecord r;
  r.caller_words = {tag, 0, 0, 0};
  r.vertices = {Vec3{x, -5, -5}, Vec3{x, 5, -5}, Vec3{x, 0, 5}};
  r.kind = kind;
  r.value = tag;
  return r;
}

TEST(SphereSweepHits, KeepsListOrderAndSkipsKindTwo) {
  const auto hits = collect_sphere_sweep_hits(
      {wall_at(8, 0, 1), wall_at(3, 2, 2), wall_at(4, 1, 3)}, {0, 0, 0}, {10, 0, 0}, 0.5f);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].record.value, 1u);  // far first, as given
  EXPECT_EQ(hits[1].record.value, 3u);
  EXPECT_LT(hits[1].hit.time, hits[0].hit.time);
  EXPECT_EQ(hits[1].hit.point, (Vec3{4, 0, 0}));
  EXPECT_GE(hits.capacity(), 4u);
}

TEST(SphereSweepHits, EmptyOrNegativeRadiusGivesNothing) {
  EXPECT_TRUE(collect_sphere_sweep_hits({wall_at(3, 0, 1)}, {0, 0, 0}, {10, 0, 0}, -1).empty());
  const auto none = collect_sphere_sweep_hits({}, {0, 0, 0}, {10, 0, 0}, 1);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.capacity(), 0u);
}

}  // namespace
}  // namespace tarvo2::formats::collision
