#include "lib/tarvo2-core/src/challenge/challenge_attribute_key_sets.hpp"

#include <algorithm>

namespace tarvo2::core::challenge {

namespace {

constexpr std::uint32_t kLongestRunLimit = 96;
// Rounds of one-slot growth tried before a run that no size shortens (keys
// sharing their low 32 bits) is accepted as it is.
constexpr std::uint32_t kMaxOneSlotRounds = 64;

// capacity x 20 / 16, rounded up to a multiple of 4; 0 grows to 1.
std::uint32_t grown_capacity(std::uint32_t capacity) {
  if (capacity == 0) return 1;
  const std::uint64_t scaled = std::uint64_t{capacity} * 20 / 16;
  const std::uint64_t rounded = (scaled + 3) / 4 * 4;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFCULL));
}

std::uint32_t next_slot(const ChallengeKeySet& table, std::uint32_t slot) {
  return slot + 1 == table.capacity ? 0 : slot + 1;
}

// The first empty slot at or after `slot`, following and shortening the
// next-free links of the occupied slots on the way.
std::uint32_t first_free(ChallengeKeySet& table, std::uint32_t slot) {
  std::uint32_t at = slot;
  while (table.next_free.contains(at)) at = table.next_free[at];
  const std::uint32_t free = at;
  at = slot;
  while (at != free) {
    std::uint32_t& link = table.next_free[at];
    at = link;
    link = free;
  }
  return free;
}

// Places a key not yet in the table.
void place(ChallengeKeySet& table, std::uint64_t key) {
  const auto low = static_cast<std::uint32_t>(key);
  const std::uint32_t home = low < table.capacity ? low : low % table.capacity;
  const std::uint32_t slot = first_free(table, home);
  const std::uint32_t run = slot >= home ? slot - home : table.capacity - home + slot;
  table.slots.emplace(slot, key);
  table.next_free[slot] = next_slot(table, slot);
  table.keys.insert(key);
  table.longest_run = std::max(table.longest_run, run);
  ++table.size;
}

}  // namespace

void grow_challenge_key_set(ChallengeKeySet& table, std::uint32_t new_capacity) {
  const std::map<std::uint32_t, std::uint64_t> old = std::move(table.slots);
  std::uint32_t capacity = new_capacity;
  for (std::uint32_t round = 0;; ++round) {
    table.slots.clear();
    table.next_free.clear();
    table.keys.clear();
    table.capacity = capacity;
    table.size = 0;
    table.longest_run = 0;
    for (const auto& [slot, key] : old) place(table, key);
    if (table.longest_run <= kLongestRunLimit) return;
    if (round == kMaxOneSlotRounds || capacity == 0xFFFFFFFFU) {
      table.saturated = true;
      return;
    }
    ++capacity;
  }
}

void insert_challenge_key(ChallengeKeySet& table, std::uint64_t key) {
  if (table.size == table.capacity) grow_challenge_key_set(table, grown_capacity(table.capacity));
  if (!table.keys.contains(key)) place(table, key);
  if (table.longest_run > kLongestRunLimit && !table.saturated) {
    grow_challenge_key_set(table, grown_capacity(table.capacity));
  }
}

std::span<const std::uint64_t> challenge_collection_keys_of_class(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key) {
  const auto it = database.class_collections.find(class_key);
  if (it == database.class_collections.end()) return {};
  return it->second;
}

std::vector<std::uint64_t> challenge_class_collections(const ChallengeAttributeDatabase& database,
                                                       std::uint64_t class_key) {
  const auto keys = challenge_collection_keys_of_class(database, class_key);
  std::vector<std::uint64_t> parents;
  parents.reserve(keys.size());
  for (const std::uint64_t key : keys) {
    const auto it = database.collections.find({class_key, key});
    if (it != database.collections.end()) parents.push_back(it->second.parent);
  }
  std::sort(parents.begin(), parents.end());
  std::vector<std::uint64_t> leaves;
  for (const std::uint64_t key : keys) {
    if (!std::binary_search(parents.begin(), parents.end(), key)) leaves.push_back(key);
  }
  return leaves;
}

std::vector<std::uint64_t> build_challenge_key_set(const ChallengeAttributeDatabase& database,
                                                   std::uint64_t class_key) {
  ChallengeKeySet table;
  const auto capacity = database.class_table_capacities.find(class_key);
  if (capacity != database.class_table_capacities.end()) table.capacity = capacity->second;
  std::vector<std::uint64_t> out;
  const auto order = database.class_collection_order.find(class_key);
  if (order == database.class_collection_order.end()) return out;
  for (const std::uint64_t key : order->second) insert_challenge_key(table, key);
  out.reserve(table.slots.size());
  for (const auto& [slot, key] : table.slots) out.push_back(key);
  return out;
}

}  // namespace tarvo2::core::challenge
