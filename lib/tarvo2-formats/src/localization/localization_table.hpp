#pragma once

// The game's localised text files, little-endian unlike most of its data:
// - string tables: one per language and text group, entries keyed by the
//   32-bit hash of the text identifier, sorted by it, each pointing at a
//   zero-terminated text;
// - character tables: one per language, the 16-bit codes the text decoder
//   maps a text's bytes through.
// Both borrow from / copy out of the file's bytes; nothing is decoded here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::localization {

inline constexpr std::uint32_t kStringTableTag = 0x00039000;
inline constexpr std::uint32_t kCharacterTableTag = 0x00039001;

struct LocalizerError {
  enum class Kind {
    kBounds,              // a size, offset or count that does not fit
    kChunkId,             // value: the tag found
    kCategoryName,        // category name not UTF-8
    kRecordOrder,         // ids not strictly increasing
    kUnterminatedString,  // a text without its zero byte
    kHistogramIndex,      // value: a code past the character table (text decoder)
  };
  Kind kind = Kind::kBounds;
  std::uint64_t value = 0;

  // "invalid Localizer data: ChunkId(233473)"
  std::string message() const;
  bool operator==(const LocalizerError&) const = default;
};

struct LocalizedEntry {
  std::uint32_t id = 0;
  // The text's bytes up to and including its zero byte, borrowed from the file.
  std::span<const std::uint8_t> bytes;
};

struct LocalizationTable {
  std::vector<LocalizedEntry> entries;  // file order, ids strictly increasing
  std::string_view category;            // borrowed from the file
};

// Both results borrow from `file`, which must outlive them.
base::Result<LocalizationTable, LocalizerError> parse_localization_table(
    std::span<const std::uint8_t> file);

base::Result<std::vector<std::uint16_t>, LocalizerError> read_localization_block(
    std::span<const std::uint8_t> file);

// The bytes of the entry with `id`, by binary search.
std::optional<std::span<const std::uint8_t>> find_localized_entry(const LocalizationTable& table,
                                                                  std::uint32_t id);

inline std::span<const LocalizedEntry> localized_entries(const LocalizationTable& table) {
  return table.entries;
}

}  // namespace tarvo2::formats::localization