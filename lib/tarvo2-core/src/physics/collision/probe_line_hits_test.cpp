#include "lib/tarvo2-core/src/physics/collision/probe_line_hits.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::collision {
namespace {

class FixedTargets : public ProbeTargets {
 public:
  std::vector<ProbeHits> probe_targets(const ProbeSet&) const override { return results; }
  std::vector<ProbeHits> results;
};

ProbeLineHit hit(float distance, uint32_t tag) {
  ProbeLineHit h{};
  h.distance = distance;
  h.hit_data.fill(tag);
  h.present = 1;
  h.attribute_word = static_cast<uint16_t>(tag + 1);
  h.attribute_byte = static_cast<uint8_t>(tag + 2);
  return h;
}

TEST(NearestProbeHits, NoTargetsLeaveEveryLineEmpty) {
  const ProbeHits hits = nearest_probe_hits(FixedTargets{}, ProbeSet{});
  for (const ProbeLineHit& h : hits) {
    EXPECT_EQ(h.present, 0);
    EXPECT_EQ(h.distance, 0.0f);
    EXPECT_EQ(h.hit_data[0], 0u);
  }
}

TEST(NearestProbeHits, EachLineKeepsItsNearestOverAllTargets) {
  FixedTargets targets;
  ProbeHits first{}, second{}, third{};
  first[0] = hit(2.0f, 10);
  second[0] = hit(2.0f, 20);  // tie: the earlier target stays
  second[3] = hit(5.0f, 21);
  third[3] = hit(4.5f, 31);
  third[4] = hit(1.0f, 32);
  third[4].present = 0;  // not a hit, whatever its distance
  targets.results = {first, second, third};
  const ProbeHits hits = nearest_probe_hits(targets, ProbeSet{});
  EXPECT_EQ(hits[0].hit_data[6], 10u);
  EXPECT_EQ(hits[0].attribute_word, 11);
  EXPECT_EQ(hits[3].hit_data[0], 31u);
  EXPECT_EQ(hits[3].distance, 4.5f);
  EXPECT_EQ(hits[3].attribute_byte, 33);
  EXPECT_EQ(hits[1].present, 0);
  EXPECT_EQ(hits[4].present, 0);
}

}  // namespace
}  // namespace tarvo2::core::physics::collision
