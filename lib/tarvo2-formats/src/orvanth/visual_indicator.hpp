#pragma once

// The markers that challenges place in the world: indicator entries, each
// with a list of 64-byte element records, carried unchanged to their
// renderer.

#include <array>
#include <cstdint>
#include <vector>

#include "lib/tarvo2-formats/src/orvanth/orvanth_records.hpp"

namespace tarvo2::formats::orvanth {

using ElementWords = std::array<std::uint32_t, 16>;

struct VisualIndicatorEntry {
  std::uint64_t value_0 = 0;
  std::uint64_t value_8 = 0;
  Words8 words{};
  std::uint32_t word_48 = 0;
  std::vector<ElementWords> elements;
};

struct VisualIndicatorData {
  std::uint32_t header_word = 0;
  std::vector<VisualIndicatorEntry> entries;
};

OrvanthResult<VisualIndicatorData> parse_visual_indicator_data(Bytes bytes);
OrvanthResult<std::vector<ElementWords>> parse_visual_indicator_elements(
    Bytes bytes, std::uint32_t table_offset, std::uint32_t count, std::uint64_t field_offset);

}  // namespace tarvo2::formats::orvanth
