#include "lib/tarvo2-core/src/challenge/challenge_attribute_key_sets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"

namespace tarvo2::core::challenge {
namespace {

constexpr std::uint64_t kClass = 0xC1A55;

// A database holding only the class's collections, read in `order`.
ChallengeAttributeDatabase class_with(
    std::uint32_t capacity, std::vector<std::uint64_t> order,
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parents = {}) {
  ChallengeAttributeDatabase db;
  db.class_table_capacities[kClass] = capacity;
  for (const auto key : order) {
    ChallengeCollectionRecord record;
    record.key = {kClass, key};
    for (const auto& [child, parent] : parents) {
      if (child == key) record.parent = parent;
    }
    db.collections.insert_or_assign(record.key, std::move(record));
  }
  db.class_collection_order[kClass] = std::move(order);
  finish_challenge_database(db);
  return db;
}

TEST(ChallengeKeySet, SlotOrderFollowsTheEmulatedTable) {
  constexpr std::uint64_t kHigh = 1ULL << 32;
  struct Case {
    const char* name;
    std::uint32_t capacity;
    std::vector<std::uint64_t> order;
    std::vector<std::uint64_t> expected;
  };
  const Case cases[] = {
      // 0 grows to 1, then to 4 when the second key arrives.
      {"growth from zero", 0, {7, 4, 13}, {4, 13, 7}},
      {"key read twice", 0, {7, 4, 7}, {4, 7}},
      {"collision wraps to slot 0", 4, {3, 7}, {7, 3}},
      {"collision takes the next slot", 4, {1, 5, 2}, {1, 5, 2}},
      {"capacity not a power of two", 5, {12, 5, 10}, {5, 10, 12}},
      {"only the low 32 bits place a key", 4, {kHigh | 3, 2}, {2, kHigh | 3}},
      // 3 grows to 4 when full; 4 grows to 8.
      {"growth rounds up to multiples of four", 3, {0, 1, 2, 7, 12}, {0, 1, 2, 12, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_challenge_key_set(class_with(c.capacity, c.order), kClass), c.expected);
  }
}

TEST(ChallengeKeySet, GrowthSizes) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 4}, {3, 4}, {4, 8}, {100, 128}};
  for (const auto& [capacity, grown] : cases) {
    ChallengeKeySet table;
    table.capacity = capacity;
    for (std::uint64_t key = 0; key <= capacity; ++key) insert_challenge_key(table, key);
    EXPECT_EQ(table.capacity, grown) << capacity;
    EXPECT_EQ(table.size, capacity + 1);
  }
}

TEST(ChallengeKeySet, LongRunsGrowTheTableAndHostileKeysEndTheGrowth) {
  // 97 keys with one home slot in a table of 1000: the 97th needs 96 steps,
  // the 98th 97, which grows the table to 1252 where the homes spread out.
  std::vector<std::uint64_t> shared_home;
  for (std::uint64_t i = 0; i < 98; ++i) shared_home.push_back(i * 1000);
  ChallengeKeySet table;
  table.capacity = 1000;
  for (const auto key : shared_home) insert_challenge_key(table, key);
  EXPECT_EQ(table.capacity, 1252u);
  EXPECT_LE(table.longest_run, 96u);
  EXPECT_FALSE(table.saturated);

  // Keys that agree in their low 32 bits collide at every size: the table
  // stops growing instead of growing forever.
  std::vector<std::uint64_t> hostile;
  for (std::uint64_t i = 1; i <= 300; ++i) hostile.push_back(i << 32 | 5);
  const auto keys = build_challenge_key_set(class_with(0, hostile), kClass);
  EXPECT_EQ(keys.size(), hostile.size());
}

TEST(ChallengeClassCollections, LeavesOnlyAndEmptyClasses) {
  const auto db = class_with(0, {30, 10, 20}, {{20, 10}, {30, 99}});
  EXPECT_EQ(challenge_class_collections(db, kClass), (std::vector<std::uint64_t>{20, 30}));
  const auto keys = challenge_collection_keys_of_class(db, kClass);
  EXPECT_EQ(std::vector<std::uint64_t>(keys.begin(), keys.end()),
            (std::vector<std::uint64_t>{10, 20, 30}));

  const auto flat = class_with(0, {3, 1, 2});
  EXPECT_EQ(challenge_class_collections(flat, kClass), (std::vector<std::uint64_t>{1, 2, 3}));

  EXPECT_TRUE(challenge_collection_keys_of_class(db, 1).empty());
  EXPECT_TRUE(challenge_class_collections(db, 1).empty());
  EXPECT_TRUE(build_challenge_key_set(db, 1).empty());
}

}  // namespace
}  // namespace tarvo2::core::challenge
