#pragma once

// The failure of every read of game files and archives; streaming, the
// application, UI, rendering and audio pass it upward as it stands.

#include <cstdint>
#include <string>
#include <variant>

#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"
#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace tarvo2::formats::qar {

struct ArchiveError {
  // "<path>: <the I/O error's text>"
  struct Io {
    std::string path;
    disc::IoError source;
    bool operator==(const Io& other) const {
      return path == other.path && source.kind == other.source.kind &&
             source.text == other.source.text;
    }
  };
  // "QAR entry not found: <path>"
  struct EntryNotFound {
    std::string path;
    bool operator==(const EntryNotFound&) const = default;
  };
  struct StoredSizeTooLarge {
    std::uint64_t size = 0;
    bool operator==(const StoredSizeTooLarge&) const = default;
  };
  struct UnpackedSizeMismatch {
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    bool operator==(const UnpackedSizeMismatch&) const = default;
  };
  struct ReversedLogicalRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const ReversedLogicalRange&) const = default;
  };
  struct LogicalRangeOutsideEntry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t logical_len = 0;
    bool operator==(const LogicalRangeOutsideEntry&) const = default;
  };
  struct LogicalRangeTooLarge {
    std::uint64_t length = 0;
    bool operator==(const LogicalRangeTooLarge&) const = default;
  };
  struct ArchiveOffsetOverflow {
    std::uint64_t entry_offset = 0;
    std::uint64_t logical_offset = 0;
    bool operator==(const ArchiveOffsetOverflow&) const = default;
  };
  // One of "missing chunkref tag", "truncated header", "unsupported version",
  // "chunk outside entry".
  struct MalformedChunks {
    std::string reason;
    bool operator==(const MalformedChunks&) const = default;
  };

  std::variant<Io, ArchiveTocError, vlorex::VlorexError, EntryNotFound, StoredSizeTooLarge,
               UnpackedSizeMismatch, ReversedLogicalRange, LogicalRangeOutsideEntry,
               LogicalRangeTooLarge, ArchiveOffsetOverflow, MalformedChunks>
      value;

  std::string message() const;
  bool operator==(const ArchiveError&) const = default;
};

// The path named by I/O failures while reading an entry's stored bytes.
inline constexpr const char* kArchivePayloadPath = "<archive payload>";

}  // namespace tarvo2::formats::qar