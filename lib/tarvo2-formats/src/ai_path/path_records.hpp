#pragma once

// AI path records: the big-endian blob of one arena record that lists the AI
// skaters' paths, each with its nodes (some with an extension block) and its
// groups of linked items. Only the structure is fixed here; the carried words
// belong to the path manager. Fields marked "stored" keep the blob's bytes
// as they are; all other words are converted to host order.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::ai_path {

struct PathDataError {
  // A field, record, node, extension, group or item runs past the end.
  struct Truncated {
    std::uint64_t offset;
    std::uint64_t needed;
    std::uint64_t len;
    bool operator==(const Truncated&) const = default;
  };
  // An offset field (at `offset`) points at or past the end of the blob.
  struct PointerOutsideObject {
    std::uint64_t offset;
    std::uint32_t pointer;
    bool operator==(const PointerOutsideObject&) const = default;
  };
  // A stored count of 2^31 or more, read as a signed number.
  struct NegativeCount {
    std::uint64_t offset;
    std::int32_t count;
    bool operator==(const NegativeCount&) const = default;
  };
  // Records that share their arrays can name far more nodes, groups and items
  // than the blob holds; past one per byte of the blob the parse stops rather
  // than let a small blob demand an unbounded amount of memory.
  struct TooManyRecords {
    std::uint64_t offset;
    std::uint64_t len;
    bool operator==(const TooManyRecords&) const = default;
  };

  using Variant = std::variant<Truncated, PointerOutsideObject, NegativeCount, TooManyRecords>;
  Variant value;

  // "AI path data truncated: 4 bytes at 0x0 of 0x2"
  std::string message() const;
  bool operator==(const PathDataError&) const = default;
};

struct PathNodeExtension {
  std::uint32_t word_0 = 0;
  std::uint64_t value_4 = 0;
  std::uint32_t word_12 = 0;
  std::uint64_t value_16 = 0;
  std::uint32_t word_24 = 0;
  std::uint64_t value_28 = 0;
  std::uint16_t half_36 = 0;
  std::uint8_t byte_38 = 0;
  std::uint8_t byte_39 = 0;
  bool operator==(const PathNodeExtension&) const = default;
};

struct PathNode {
  std::uint32_t word_0 = 0;
  std::uint64_t value_4 = 0;
  std::uint32_t word_12 = 0;
  std::uint64_t value_16 = 0;
  std::array<std::uint8_t, 8> stored_24{};
  std::uint32_t extension_offset = 0;  // from the node's start; 0: none
  std::array<std::uint8_t, 8> stored_36{};
  std::optional<PathNodeExtension> extension;
};

struct PathItem {
  std::array<std::uint8_t, 4> stored_0{};
  std::array<std::uint8_t, 8> stored_4{};
  std::array<std::uint8_t, 4> stored_12{};
  std::array<std::uint32_t, 2> words_16{};
  bool operator==(const PathItem&) const = default;
};

struct PathGroup {
  std::vector<PathItem> items;
  std::uint32_t value = 0;
};

struct PathRecord {
  std::array<std::uint32_t, 4> block_0{};
  std::array<std::uint32_t, 4> block_16{};
  std::array<std::uint8_t, 4> stored_32{};
  std::array<std::uint8_t, 8> stored_36{};
  std::array<std::uint8_t, 4> stored_44{};
  std::uint32_t flag_word = 0;  // non-zero: set
  std::uint32_t word_68 = 0;
  std::uint64_t value_72 = 0;
  std::array<std::uint32_t, 3> words_80{};
  std::uint32_t word_92 = 0;
  std::vector<PathNode> nodes;
  std::vector<PathGroup> groups;

  bool flag() const { return flag_word != 0; }
};

base::Result<std::vector<PathRecord>, PathDataError> parse_path_records(
    std::span<const std::uint8_t> blob);

}  // namespace tarvo2::formats::ai_path