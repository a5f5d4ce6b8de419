#pragma once

// The "SFIL" section at the start of a world-stream data file (.xsf): a
// 32-byte header and a chain of 24-byte entries, one per resource, each
// giving the byte range of the resource's data. The table of contents says
// how many resources the file holds; the chain itself does not.

#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_file_error.hpp"

namespace tarvo2::formats::world_stream {

struct StreamFileEntry {
  std::uint64_t data_start = 0;  // absolute byte offsets in the file
  std::uint64_t data_end = 0;
  std::uint64_t asset_id = 0;
  std::uint64_t entry_offset = 0;
  std::uint32_t data_size = 0;
  std::uint32_t data_offset = 0;  // from the entry
  std::uint32_t next_entry = 0;   // distance to the next entry; 0 = none
  bool operator==(const StreamFileEntry&) const = default;
};

struct StreamFileHeader {
  std::vector<StreamFileEntry> entries;
  std::uint64_t value_b = 0;
  std::uint32_t word_a = 0;
  std::uint32_t first_entry_offset = 0;
  std::uint32_t word_c = 0;
  std::uint32_t word_d = 0;
  std::uint32_t word_e = 0;
};

base::Result<StreamFileHeader, StreamTableError> parse_sfil_section(
    std::span<const std::uint8_t> bytes, std::uint32_t expected_entries);

}  // namespace tarvo2::formats::world_stream
