#include "lib/tarvo2-formats/src/movie/huffman_tables.hpp"

#include <set>

#include <gtest/gtest.h>

namespace tarvo2::formats::movie {
namespace {

TEST(HuffmanTables, StartAsFortyIndependentArraysOfOneZeroEntry) {
  InitialHuffmanTables tables = new_initial_huffman_tables();
  auto arrays = huffman_table_arrays(tables);
  std::set<const HuffmanTableArray*> distinct(arrays.begin(), arrays.end());
  EXPECT_EQ(distinct.size(), kInitialHuffmanTableCount);
  for (const HuffmanTableArray* array : arrays) {
    ASSERT_EQ(array->size(), 1u);
    EXPECT_EQ(array->capacity(), 1u);
    EXPECT_EQ((*array)[0], (HuffmanTableEntry{0, 0, 0, 0}));
  }
  // Model-state order: the 12-symbol pair, the groups set by set, the 9-symbol pair.
  EXPECT_EQ(arrays[0], &tables.twelve_symbol_pair.arrays[0]);
  EXPECT_EQ(arrays[2], &tables.groups.entries[0][0].arrays[0]);
  EXPECT_EQ(arrays[8], &tables.groups.entries[0][1].arrays[0]);
  EXPECT_EQ(arrays[14], &tables.groups.entries[1][0].arrays[0]);
  EXPECT_EQ(arrays[37], &tables.groups.entries[2][1].arrays[5]);
  EXPECT_EQ(arrays[39], &tables.nine_symbol_pair.arrays[1]);

  // Rebuilding one leaves the others alone.
  arrays[5]->assign(12, HuffmanTableEntry{1, 2, 3, 4});
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    if (i != 5) {
      EXPECT_EQ(arrays[i]->size(), 1u) << i;
    }
  }
}

}  // namespace
}  // namespace tarvo2::formats::movie