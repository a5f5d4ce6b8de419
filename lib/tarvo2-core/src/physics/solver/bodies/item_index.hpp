#pragma once

// An index over a three-level collection (groups of sub-lists of items, each
// item carrying a 64-bit key): find an item by key, address it by its three
// positions, count the collection.
//
// A collection provides `groups` (a range of groups, each a range of
// sub-lists, each a range of items with a `key`) and `item_totals()`, the
// three totals its own counting gives.

#include <array>
#include <cstdint>
#include <map>

namespace tarvo2::core::physics::solver::bodies {

struct ItemPosition {
  uint64_t group;
  uint64_t sub_list;
  uint64_t item;

  friend bool operator==(const ItemPosition&, const ItemPosition&) = default;
};

struct ItemCounts {
  uint64_t groups;
  uint64_t sub_lists;
  std::array<uint64_t, 3> totals;
};

// Every item's key with its position; of repeated keys the last one wins.
template <typename Collection>
std::map<uint64_t, ItemPosition> build_item_index(const Collection& collection) {
  std::map<uint64_t, ItemPosition> index;
  uint64_t g = 0;
  for (const auto& group : collection.groups) {
    uint64_t s = 0;
    for (const auto& sub_list : group) {
      uint64_t i = 0;
      for (const auto& item : sub_list) index.insert_or_assign(item.key, ItemPosition{g, s, i++});
      ++s;
    }
    ++g;
  }
  return index;
}

// The item at the position, or null when any position is out of range.
template <typename Collection>
auto item_at(const Collection& collection, const ItemPosition& position)
    -> decltype(&collection.groups[0][0][0]) {
  if (position.group >= collection.groups.size()) return nullptr;
  const auto& group = collection.groups[position.group];
  if (position.sub_list >= group.size()) return nullptr;
  const auto& sub_list = group[position.sub_list];
  if (position.item >= sub_list.size()) return nullptr;
  return &sub_list[position.item];
}

template <typename Collection>
ItemCounts count_items(const Collection& collection) {
  ItemCounts counts{collection.groups.size(), 0, collection.item_totals()};
  for (const auto& group : collection.groups) counts.sub_lists += group.size();
  return counts;
}

}  // namespace tarvo2::core::physics::solver::bodies
