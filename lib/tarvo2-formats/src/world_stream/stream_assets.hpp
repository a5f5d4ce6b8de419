#pragma once

// The asset records inside a world-stream payload, and the texture stream's
// per-object table of contents.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"
#include "lib/tarvo2-formats/src/world_stream/stream_file_error.hpp"

namespace tarvo2::formats::world_stream {

inline constexpr std::uint32_t kMaxStreamAssetStride = 0x280000;

struct StreamAsset {
  std::uint64_t data_start = 0;  // payload offsets
  std::uint64_t data_end = 0;
  std::uint64_t id = 0;
  std::uint64_t record_offset = 0;
  std::uint32_t data_length = 0;
  std::uint32_t data_offset = 0;  // from the record's start
  std::uint32_t record_size = 0;  // stride to the next record
  bool operator==(const StreamAsset&) const = default;
};

struct StreamAssets {
  std::vector<StreamAsset> assets;
  std::uint64_t end_offset = 0;  // payload offset after the last record
};

base::Result<StreamAssets, StreamTableError> parse_stream_assets(
    std::span<const std::uint8_t> payload, std::uint64_t count);

struct TextureTocEntry {
  std::array<std::uint32_t, 2> words{};
  std::uint64_t value = 0;
  bool operator==(const TextureTocEntry&) const = default;
};

// The 80-byte header as twenty words in host order, and its entries.
struct TextureTocObject {
  std::array<std::uint32_t, 20> words{};
  std::vector<TextureTocEntry> entries;

  // The words at 20 and 24 read as one big-endian 64-bit value.
  std::uint64_t value_20() const { return (std::uint64_t{words[5]} << 32) | words[6]; }
  bool has_word_40() const { return words[10] != 0; }
  bool has_word_44() const { return words[11] != 0; }
  bool has_word_76() const { return words[19] != 0; }
  bool flag() const { return words[15] != 0; }
  std::uint32_t entry_count() const { return words[17]; }
  std::uint32_t entry_offset() const { return words[18]; }
};

base::Result<TextureTocObject, processed::ProcessedDataError> parse_texture_toc_object(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::formats::world_stream