#include "lib/tarvo2-core/src/physics/solver/bodies/prune_superseded_records.hpp"

#include <gtest/gtest.h>

namespace tarvo2::core::physics::solver::bodies {
namespace {

std::vector<uint32_t> values(const std::vector<PendingRecord>& records) {
  std::vector<uint32_t> out;
  for (const PendingRecord& r : records) out.push_back(r.value);
  return out;
}

TEST(PruneSupersededRecords, MarksCoverUpToAndIncludingTheirValue) {
  std::vector<PendingRecord> records = {
      {0, 0, 0, 10},  // covered by the global mark (equal)
      {1, 1, 2, 5},   // covered by the pair's mark
      {0, 0, 0, 11},  // above the global mark
      {1, 1, 2, 8},   // above the pair's mark
      {1, 3, 4, 1},   // no mark for the pair: kept
      {1, 2, 1, 1},   // the pair is ordered: (2, 1) has no mark
  };
  prune_superseded_records(records, 10, {{{1, 2}, 7}});
  EXPECT_EQ(values(records), (std::vector<uint32_t>{11, 8, 1, 1}));
}

TEST(PruneSupersededRecords, UnmarkedPairSurvivesAnyGlobalMark) {
  std::vector<PendingRecord> records = {{1, 9, 9, 0}};
  prune_superseded_records(records, 0xffffffffu, {});
  EXPECT_EQ(records.size(), 1u);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
