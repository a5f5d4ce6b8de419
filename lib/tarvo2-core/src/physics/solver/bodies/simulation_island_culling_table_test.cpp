#include "lib/tarvo2-core/src/physics/solver/bodies/simulation_island_culling_table.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::core::physics::solver::bodies {
namespace {

TEST(IslandCullingTable, RowsAreSymmetric) {
  for (const uint32_t mode : {1u, 3u}) {
    const IslandCullingTable table = build_island_culling_table(mode);
    for (uint32_t i = 0; i < 19; ++i) {
      for (uint32_t j = 0; j < 19; ++j) {
        EXPECT_EQ(table.marked(i, j), table.marked(j, i)) << mode << ": " << i << ", " << j;
      }
    }
  }
}

TEST(IslandCullingTable, ModeThreeClearsTheFivePairs) {
  const IslandCullingTable one = build_island_culling_table(1);
  const IslandCullingTable three = build_island_culling_table(3);
  int differing = 0;
  for (uint32_t i = 0; i < 19; ++i) {
    for (uint32_t j = 0; j < 19; ++j) differing += one.marked(i, j) != three.marked(i, j);
  }
  EXPECT_EQ(differing, 7);  // 3 diagonal bits and 2 off-diagonal pairs of two
  EXPECT_TRUE(one.marked(4, 7));
  EXPECT_FALSE(three.marked(7, 4));
  EXPECT_FALSE(three.marked(6, 6));
  EXPECT_TRUE(three.marked(4, 5));
  EXPECT_EQ(build_island_culling_table(0).words, one.words);
}

TEST(IslandCullingTable, FixedWords) {
  const IslandCullingTable table = build_island_culling_table(1);
  for (const uint32_t mode : {1u, 3u}) {
    const IslandCullingTable t = build_island_culling_table(mode);
    for (uint32_t j = 0; j < 19; ++j) EXPECT_TRUE(t.marked(1, j));
    EXPECT_FALSE(t.marked(2, 17));
  }
  // Bits 361 to 383 are unused.
  EXPECT_EQ(table.words[11] >> (361 - 352), 0u);
  EXPECT_EQ(table.rows, 19u);
  EXPECT_EQ(table.columns, 19u);
  EXPECT_EQ(table.word_count, 12u);
  // The first row, 1, 8, 10, 13, 17, 18, and row 1's first 13 columns.
  EXPECT_EQ(table.words[0], 0xfffe2502u);
}

TEST(IslandCullingTable, PairOutsideTheTablePanics) {
  const IslandCullingTable table = build_island_culling_table(1);
  EXPECT_THROW((void)table.marked(19, 0), base::Panic);
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
