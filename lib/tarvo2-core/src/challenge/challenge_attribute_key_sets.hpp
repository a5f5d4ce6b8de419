#pragma once

// Enumerations of a class's collections: ascending, ascending leaves only,
// and in the slot order of the open-addressing table that the challenge
// features meet a class's collections in. That table's size, hashing,
// probing and growth are what fix the order, so they are kept exactly.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"

namespace tarvo2::core::challenge {

// Only occupied slots are stored (slot number to key): the starting capacity
// comes from the file and may be far larger than the keys that arrive. A
// next-free link per occupied slot finds the end of a probe run without
// walking it, so keys that all share one home slot cost no quadratic time.
struct ChallengeKeySet {
  std::map<std::uint32_t, std::uint64_t> slots;
  std::uint32_t capacity = 0;
  std::uint32_t size = 0;
  std::uint32_t longest_run = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> next_free;
  std::unordered_set<std::uint64_t> keys;
  // Growth gave up on shortening the longest run (keys built to collide);
  // later insertions no longer try.
  bool saturated = false;
};

// Ascending collection keys of the class, borrowed; empty for an unknown class.
std::span<const std::uint64_t> challenge_collection_keys_of_class(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key);

// Ascending keys of the class's collections that no collection of the class
// names as its parent.
std::vector<std::uint64_t> challenge_class_collections(const ChallengeAttributeDatabase& database,
                                                       std::uint64_t class_key);

// The distinct collection keys of the class in table order.
std::vector<std::uint64_t> build_challenge_key_set(const ChallengeAttributeDatabase& database,
                                                   std::uint64_t class_key);

void insert_challenge_key(ChallengeKeySet& table, std::uint64_t key);
void grow_challenge_key_set(ChallengeKeySet& table, std::uint32_t new_capacity);

}  // namespace tarvo2::core::challenge
