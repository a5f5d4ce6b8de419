#pragma once

// Compressed arena files of the world stream: an 80-byte table of five
// segments, then the segments back to back; segment k holds resource k of an
// arena, stored as is or packed with the game's decompressor (Vlorex).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/arena/compressed_arena_error.hpp"
#include "lib/tarvo2-formats/src/arena/resource_arena.hpp"

namespace tarvo2::formats::world_stream {

inline constexpr std::size_t kSegmentTableSize = 80;

struct SegmentTableEntry {
  std::uint32_t unpacked_size = 0;
  std::uint32_t stored_size = 0;
  std::uint32_t packed = 0;  // non-zero: the stored bytes are packed
  std::uint32_t word_12 = 0;
  bool operator==(const SegmentTableEntry&) const = default;
};

using SegmentTable = std::array<SegmentTableEntry, arena::kArenaResourceCount>;

struct StreamResource {
  SegmentTable table{};
  arena::ArenaResources resources;
};

// The five entries of the first 80 bytes; `TruncatedHeader` when shorter.
base::Result<SegmentTable, vlorex::VlorexError> parse_segment_table(std::span<const std::uint8_t> bytes);

// Unpacks the five resources, ready for `parse_arena_header`.
base::Result<StreamResource, arena::CompressedArenaError> read_stream_resource(
    std::span<const std::uint8_t> file);

}  // namespace tarvo2::formats::world_stream