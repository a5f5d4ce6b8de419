#pragma once

// The table of contents of a QAR archive in its three layouts: `Qos4` (keyed
// by 32-bit DJB2 hashes of the game path, kept sorted by hash), `QAR` (keyed
// by name, with a width digit for its offset and size fields) and `KQ` (keyed
// by name, with separate name and folder tables). All big-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::qar {

enum class ArchiveTocKind : std::uint8_t { kQar = 0, kQos4 = 1, kKq = 2 };

struct ArchiveTocEntry {
  // A name (backslash separators) in `QAR` and `KQ` tables, a 32-bit name
  // hash in `Qos4` tables.
  std::variant<std::string, std::uint32_t> key;
  std::uint64_t offset = 0;  // of the stored bytes, from the archive's start
  std::uint64_t stored_size = 0;
  std::uint64_t unpacked_size = 0;  // the stored size where the layout gives none
  std::uint32_t index = 0;          // position in the table as stored

  const std::string* name() const { return std::get_if<std::string>(&key); }
  const std::uint32_t* hash() const { return std::get_if<std::uint32_t>(&key); }
  bool operator==(const ArchiveTocEntry&) const = default;
};

struct ArchiveToc {
  std::vector<ArchiveTocEntry> entries;
  ArchiveTocKind kind = ArchiveTocKind::kQar;
  std::uint8_t named_width = 0;  // `QAR`: the width digit's value
  std::uint16_t kq_value = 0;    // `KQ`: the 16-bit value at byte 2
  std::uint32_t kq_flags = 0;    // `KQ`: the flags word at byte 8
  // `Qos4` and `QAR`: header bytes 4 to 7 as they stand in the file (not
  // byte-swapped); `KQ`: the 64-bit value at byte 24, clamped to 32 bits.
  std::uint32_t header_value = 0;
  std::uint64_t table_length = 0;  // leading bytes of the file the table occupies

  bool hash_keyed() const { return kind == ArchiveTocKind::kQos4; }
};

struct ArchiveTocError {
  struct TruncatedHeader {
    bool operator==(const TruncatedHeader&) const = default;
  };
  struct UnknownMagic {
    std::array<std::uint8_t, 4> magic{};
    bool operator==(const UnknownMagic&) const = default;
  };
  struct UnsupportedNamedWidth {
    std::uint8_t width = 0;
    bool operator==(const UnsupportedNamedWidth&) const = default;
  };
  struct HeaderOutsideFile {
    std::uint64_t declared = 0;
    std::uint64_t actual = 0;
    bool operator==(const HeaderOutsideFile&) const = default;
  };
  struct EntryTableOverflow {
    bool operator==(const EntryTableOverflow&) const = default;
  };
  struct UnterminatedName {
    std::uint32_t entry = 0;
    bool operator==(const UnterminatedName&) const = default;
  };
  struct IntegerOverflow {
    bool operator==(const IntegerOverflow&) const = default;
  };

  std::variant<TruncatedHeader, UnknownMagic, UnsupportedNamedWidth, HeaderOutsideFile,
               EntryTableOverflow, UnterminatedName, IntegerOverflow>
      value;

  // Structure-dump form: "HeaderOutsideFile { declared: 64, actual: 32 }".
  std::string message() const;
  bool operator==(const ArchiveTocError&) const = default;
};

// DJB2 over the bytes as given (start 5381, hash * 33 + byte, 32-bit wrap):
// the key of `Qos4` entries. No case folding.
std::uint32_t archive_name_hash(std::string_view path);

// Parses a table from at least its table length of leading bytes.
base::Result<ArchiveToc, ArchiveTocError> parse_archive_toc(std::span<const std::uint8_t> bytes);

// For a `KQ` header of at least 20 bytes, its table length; none otherwise.
std::optional<std::uint64_t> archive_header_length(std::span<const std::uint8_t> bytes);

// The first name-keyed entry whose name equals `name` ignoring ASCII case.
const ArchiveTocEntry* find_archive_entry_by_name(const ArchiveToc& toc, std::string_view name);
// The first hash-keyed entry with `hash`, in table order.
const ArchiveTocEntry* find_archive_entry_by_hash(const ArchiveToc& toc, std::uint32_t hash);

}  // namespace tarvo2::formats::qar