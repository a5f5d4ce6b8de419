#pragma once

// The challenge system's attribute database: every loaded attribute database
// file kept as a page of raw big-endian blocks (the file, then its data
// files), indexed by class key, (class key, collection key) and type key.
//
// A built database is immutable and shared (SharedChallengeAttributeDatabase);
// physics, animation, the living world and the challenge scripts read it from
// any thread without a lock. Lookups sit on per-tick paths, so they are a few
// hash probes plus short binary searches and never allocate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/dlc/unlock_kind.hpp"

#include "lib/tarvo2-formats/src/attrib/attribute_flags.hpp"

namespace tarvo2::core::challenge {

// One byte of the database: offset in bits 0-31, page in bits 32-47, block of
// the page in bits 48-63 (0 the database file, 1 onward its data files).
struct ChallengeDataLocation {
  std::uint32_t offset = 0;
  std::uint16_t page = 0;
  std::uint16_t block = 0;

  std::uint64_t packed() const {
    return std::uint64_t{offset} | (std::uint64_t{page} << 32) | (std::uint64_t{block} << 48);
  }
  static ChallengeDataLocation unpack(std::uint64_t word) {
    return {static_cast<std::uint32_t>(word), static_cast<std::uint16_t>(word >> 32),
            static_cast<std::uint16_t>(word >> 48)};
  }
  // Offsets move in 32-bit arithmetic and wrap; page and block stay.
  ChallengeDataLocation plus(std::uint32_t delta) const {
    return {static_cast<std::uint32_t>(offset + delta), page, block};
  }
  bool operator==(const ChallengeDataLocation&) const = default;
};

// Fix-up kinds: only an in-page pointer is ever followed.
inline constexpr std::uint16_t kFixupNone = 0;
inline constexpr std::uint16_t kFixupInPage = 1;
inline constexpr std::uint16_t kFixupExternal = 2;

struct ChallengePointerFixup {
  std::uint16_t kind = kFixupNone;
  std::uint16_t target_block = 0;
  std::uint64_t target_offset = 0;
  bool operator==(const ChallengePointerFixup&) const = default;
};

// A map from 64-bit keys to values, sorted once and then only searched.
template <typename V>
class ChallengeKeyMap {
 public:
  ChallengeKeyMap() = default;
  // For a key given twice the later value wins.
  explicit ChallengeKeyMap(std::vector<std::pair<std::uint64_t, V>> items);

  const V* find(std::uint64_t key) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<std::uint64_t, V>>& items() const { return items_; }

 private:
  std::vector<std::pair<std::uint64_t, V>> items_;
};

// The fix-ups of one page by (block, offset) of their 4-byte pointer slot.
class ChallengeFixupTable {
 public:
  static constexpr std::uint64_t key(std::uint16_t block, std::uint32_t offset) {
    return (std::uint64_t{block} << 32) | offset;
  }
  // `entries` in any order; for a slot listed twice the later entry wins.
  static ChallengeFixupTable from_entries(
      std::vector<std::pair<std::uint64_t, ChallengePointerFixup>> entries) {
    ChallengeFixupTable table;
    table.map_ = ChallengeKeyMap<ChallengePointerFixup>(std::move(entries));
    return table;
  }

  const ChallengePointerFixup* find(std::uint16_t block, std::uint32_t offset) const {
    return map_.find(key(block, offset));
  }
  // The in-page target of the slot, when the slot has a followable fix-up.
  std::optional<std::pair<std::uint16_t, std::uint32_t>> resolve(std::uint16_t block,
                                                                 std::uint32_t offset) const;
  std::size_t size() const { return map_.size(); }

 private:
  ChallengeKeyMap<ChallengePointerFixup> map_;
};

using ChallengeBlock = std::shared_ptr<const std::vector<std::uint8_t>>;

struct ChallengeDataPage {
  std::vector<ChallengeBlock> blocks;  // block 0: the file; k: its k-th data file
  ChallengeFixupTable fixups;
};

struct ChallengeAttributeDefinition {
  std::uint64_t key = 0;
  std::uint64_t type_key = 0;
  std::uint16_t layout_offset = 0;
  std::uint16_t element_size = 0;
  std::uint16_t word = 0;  // carried, not interpreted
  std::uint8_t flags = 0;
  std::uint8_t byte = 0;  // carried, not interpreted
  bool operator==(const ChallengeAttributeDefinition&) const = default;
};

struct ChallengeAttributeEntry {
  std::optional<ChallengeDataLocation> location;
  std::uint32_t data = 0;
  std::uint8_t flags = 0;
  bool operator==(const ChallengeAttributeEntry&) const = default;
};

struct ChallengeClassRecord {
  std::uint64_t key = 0;
  ChallengeKeyMap<ChallengeAttributeDefinition> definitions;
  ChallengeKeyMap<ChallengeAttributeEntry> layout_attributes;
  std::optional<ChallengeDataLocation> static_data;
};

struct ChallengeCollectionKey {
  std::uint64_t class_key = 0;
  std::uint64_t collection_key = 0;
  bool operator==(const ChallengeCollectionKey&) const = default;
};

struct ChallengeCollectionKeyHash {
  std::size_t operator()(const ChallengeCollectionKey& k) const {
    // Keys are already hashes; mixing the two halves is enough.
    return static_cast<std::size_t>(k.class_key ^ (k.collection_key * 0x9e3779b97f4a7c15ULL));
  }
};

struct ChallengeCollectionRecord {
  ChallengeCollectionKey key;
  ChallengeKeyMap<ChallengeAttributeEntry> attributes;
  std::uint64_t parent = 0;  // collection of the same class; 0 for none
  std::optional<ChallengeDataLocation> layout;
  // The parent's record, found once by finish_challenge_database so that a
  // walk up the chain costs no hash probes. Records are never erased, only
  // replaced in place, so the record this points at always has the parent's
  // key; it is null when the parent was unknown at the last finish.
  const ChallengeCollectionRecord* parent_record = nullptr;
};

using ChallengeDlcUnlock = std::pair<dlc::UnlockKind, std::uint32_t>;

struct ChallengeAttributeDatabase {
  static constexpr std::size_t kMaxPages = 65536;

  ChallengeAttributeDatabase() = default;
  // Moved, never copied: records point at their parents' records.
  ChallengeAttributeDatabase(ChallengeAttributeDatabase&&) = default;
  ChallengeAttributeDatabase& operator=(ChallengeAttributeDatabase&&) = default;
  ChallengeAttributeDatabase(const ChallengeAttributeDatabase&) = delete;
  ChallengeAttributeDatabase& operator=(const ChallengeAttributeDatabase&) = delete;

  std::vector<ChallengeDataPage> pages;
  std::vector<ChallengeDlcUnlock> dlc_unlocks;
  std::unordered_map<std::uint64_t, ChallengeClassRecord> classes;
  std::unordered_map<ChallengeCollectionKey, ChallengeCollectionRecord, ChallengeCollectionKeyHash>
      collections;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> class_collections;
  std::unordered_map<std::uint64_t, std::string> type_names;
  std::unordered_map<std::uint64_t, std::uint32_t> class_table_capacities;
  std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> class_collection_order;
};

using SharedChallengeAttributeDatabase = std::shared_ptr<const ChallengeAttributeDatabase>;

// A found attribute; borrows the database.
struct ChallengeAttributeHandle {
  const ChallengeAttributeDatabase* database = nullptr;
  const ChallengeAttributeDefinition* definition = nullptr;
  ChallengeCollectionKey owner;      // where the entry was found
  ChallengeCollectionKey requested;  // as asked
  std::uint64_t class_key = 0;
  ChallengeAttributeEntry entry;
};

// The attribute of a collection: its own entry, else the nearest ancestor's,
// else the class layout attribute when the collection has a layout record.
std::optional<ChallengeAttributeHandle> find_challenge_attribute(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key, std::uint64_t attribute_key);

const ChallengeAttributeDefinition* find_challenge_attribute_definition(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t attribute_key);

std::optional<ChallengeDataLocation> challenge_collection_layout(
    const ChallengeAttributeDatabase& database, std::uint64_t class_key,
    std::uint64_t collection_key);

// The `n` bytes at a location, when they lie inside its block (and the page
// and block exist).
std::optional<std::span<const std::uint8_t>> challenge_bytes_at(
    const ChallengeAttributeDatabase& database, ChallengeDataLocation at, std::size_t n);

// The block a location lies in, or none.
const std::vector<std::uint8_t>* challenge_block_of(const ChallengeAttributeDatabase& database,
                                                    ChallengeDataLocation at);

// ---- template definitions ----

template <typename V>
ChallengeKeyMap<V>::ChallengeKeyMap(std::vector<std::pair<std::uint64_t, V>> items)
    : items_(std::move(items)) {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keep the last of each run of equal keys.
  std::size_t out = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i + 1 < items_.size() && items_[i + 1].first == items_[i].first) continue;
    if (out != i) items_[out] = std::move(items_[i]);
    ++out;
  }
  items_.resize(out);
}

template <typename V>
const V* ChallengeKeyMap<V>::find(std::uint64_t key) const {
  std::size_t lo = 0;
  std::size_t hi = items_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (items_[mid].first < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < items_.size() && items_[lo].first == key) return &items_[lo].second;
  return nullptr;
}

}  // namespace tarvo2::core::challenge
