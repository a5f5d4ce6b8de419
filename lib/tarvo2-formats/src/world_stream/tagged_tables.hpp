#pragma once

// Two tagged, flat tables of processed data: "ATOC", a table of contents of
// 64-byte entries keyed by a 64-bit asset id, and "CMAP", a name map of
// 104-byte entries pairing a name of up to 64 bytes with 64-bit keys (the
// live game finds its spawn location in one by name). Looking entries up is
// left to the callers.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_file_error.hpp"

namespace tarvo2::formats::world_stream {

struct AtocEntry {
  std::uint64_t asset_id = 0;
  std::uint32_t asset_type = 0;
  std::uint32_t word_12 = 0;
  std::array<std::uint32_t, 10> asset_resource_descriptors{};
  std::uint32_t word_56 = 0;
  std::uint32_t word_60 = 0;
  bool operator==(const AtocEntry&) const = default;
};

struct AtocSection {
  std::vector<AtocEntry> entries;
  std::uint32_t word_4 = 0;
  std::uint64_t value_8 = 0;
  std::uint32_t word_20 = 0;
};

struct CmapEntry {
  std::uint64_t first_key = 0;  // what a name lookup gives
  std::uint64_t second_key = 0;
  std::array<std::uint32_t, 3> words{};
  std::string name;
  std::uint32_t word_92 = 0;
  std::uint32_t word_96 = 0;
  bool operator==(const CmapEntry&) const = default;
};

struct CmapSection {
  std::vector<CmapEntry> entries;
  std::uint32_t word_4 = 0;
  std::uint64_t value_8 = 0;
  std::uint32_t word_20 = 0;
  std::uint32_t word_24 = 0;
};

base::Result<AtocSection, StreamTableError> parse_atoc_section(std::span<const std::uint8_t> bytes);
base::Result<CmapSection, StreamTableError> parse_cmap_section(std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::world_stream
