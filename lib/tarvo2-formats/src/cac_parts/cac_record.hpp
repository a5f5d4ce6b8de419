#pragma once

// The created character as the profile save stores it: the console's
// fixed-capacity create-a-character record (recipe, part slots, owned parts,
// closet). Decoding keeps every byte it does not interpret, so a record
// decoded and encoded again without edits gives back the same bytes; edits
// to the owned parts must rebuild the native unused slots before encoding,
// because owned and unused slots together always fill the same area.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"

namespace tarvo2::formats::cac_parts {

inline constexpr std::uint32_t kCacRecordVersion = 3;
inline constexpr std::uint32_t kRecipeDataVersion = 7;
inline constexpr std::size_t kMaxCacRecipeSize = 8192;
inline constexpr std::size_t kCacOpaqueBlockSize = 15000;
inline constexpr std::size_t kCacPartSlotCount = 26;
inline constexpr std::size_t kCacOwnedSlotCapacity = 6000;
inline constexpr std::size_t kCacPartIdSize = 16;
inline constexpr std::uint32_t kClosetVersion = 1;
inline constexpr std::uint32_t kOutfitVersion = 3;
inline constexpr std::size_t kOutfitSize = 17060;

// Fills unused slots and the part slots of a new record.
constexpr PartId empty_part_id() { return {0x01678C4862139059ULL, 0x01678C4862139059ULL}; }

struct CacRecord {
  std::vector<std::uint8_t> recipe;  // a character recipe, kept as bytes
  std::array<std::uint32_t, 9> words{};
  std::uint8_t flag = 0;  // as stored; nonzero is true
  std::vector<std::uint8_t> opaque_block;  // 15000 bytes
  std::uint32_t word = 0;
  std::array<PartId, kCacPartSlotCount> part_slots{};
  std::array<std::vector<PartId>, kCacPartSlotCount> owned_parts;
  // The native slots after the owned parts: 96000 - 16 * (owned count) bytes.
  std::vector<std::uint8_t> unused_slots;
  std::array<std::uint64_t, 12> values{};
  std::array<std::uint8_t, 64> opaque_tail{};
  std::vector<std::uint8_t> closet;
  bool operator==(const CacRecord&) const = default;
};

// One of the fixed texts, for example "truncated CAC data".
struct CacPayloadError {
  std::string text;
  const std::string& message() const { return text; }
  bool operator==(const CacPayloadError&) const = default;
};

base::Result<CacRecord, CacPayloadError> decode_cac_record(std::span<const std::uint8_t> bytes);
base::Result<std::vector<std::uint8_t>, CacPayloadError> encode_cac_record(const CacRecord& record);

// A record with nothing owned or selected: every slot holds `empty_id`, the
// twelve values are all ones.
CacRecord new_cac_record(std::vector<std::uint8_t> recipe, const std::array<std::uint32_t, 9>& words,
                         std::uint8_t flag, const PartId& empty_id,
                         std::vector<std::uint8_t> closet);

// Refills the unused slots after an edit of the owned parts.
base::Result<void, CacPayloadError> rebuild_unused_slots(CacRecord& record, const PartId& empty_id);

std::size_t owned_part_count(const CacRecord& record);

// The customisation block bytes after the closet's outfits.
base::Result<std::span<const std::uint8_t>, CacPayloadError> read_closet(const CacRecord& record);
// Replaces everything after the outfits; on failure the record is unchanged.
base::Result<void, CacPayloadError> replace_customizations(CacRecord& record,
                                                           std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::cac_parts
