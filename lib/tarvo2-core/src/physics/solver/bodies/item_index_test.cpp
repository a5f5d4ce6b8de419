#include "lib/tarvo2-core/src/physics/solver/bodies/item_index.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo2::core::physics::solver::bodies {
namespace {

struct Item {
  uint64_t key;
  uint32_t payload;
};

struct Collection {
  std::vector<std::vector<std::vector<Item>>> groups;
  std::array<uint64_t, 3> item_totals() const {
    std::array<uint64_t, 3> totals{};
    for (const auto& group : groups) {
      for (const auto& sub_list : group) {
        totals[0] += sub_list.size();
        for (const Item& item : sub_list) totals[1] += item.payload;
      }
    }
    return totals;
  }
};

TEST(ItemIndex, EmptyCollection) {
  const Collection empty;
  EXPECT_TRUE(build_item_index(empty).empty());
  const ItemCounts counts = count_items(empty);
  EXPECT_EQ(counts.groups, 0u);
  EXPECT_EQ(counts.sub_lists, 0u);
  EXPECT_EQ(counts.totals, (std::array<uint64_t, 3>{0, 0, 0}));
  EXPECT_EQ(item_at(empty, {0, 0, 0}), nullptr);
}

TEST(ItemIndex, LaterDuplicateKeyWins) {
  const Collection c{{{{{7, 1}, {9, 2}}, {}}, {{{7, 3}}}}};
  const auto index = build_item_index(c);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at(7), (ItemPosition{1, 0, 0}));
  EXPECT_EQ(index.at(9), (ItemPosition{0, 0, 1}));
}

TEST(ItemIndex, ItemAtChecksEachLevel) {
  const Collection c{{{{{7, 1}, {9, 2}}, {}}, {{{7, 3}}}}};
  ASSERT_NE(item_at(c, {0, 0, 1}), nullptr);
  EXPECT_EQ(item_at(c, {0, 0, 1})->payload, 2u);
  EXPECT_EQ(item_at(c, {2, 0, 0}), nullptr);
  EXPECT_EQ(item_at(c, {0, 2, 0}), nullptr);
  EXPECT_EQ(item_at(c, {0, 1, 0}), nullptr);  // an empty sub-list
  EXPECT_EQ(item_at(c, {1, 0, 1}), nullptr);
  const ItemCounts counts = count_items(c);
  EXPECT_EQ(counts.groups, 2u);
  EXPECT_EQ(counts.sub_lists, 3u);
  EXPECT_EQ(counts.totals, (std::array<uint64_t, 3>{3, 6, 0}));
}

}  // namespace
}  // namespace tarvo2::core::physics::solver::bodies
