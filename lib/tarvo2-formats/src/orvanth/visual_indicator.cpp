#include "lib/tarvo2-formats/src/orvanth/visual_indicator.hpp"

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::orvanth {

namespace {
using E = OrvanthObjectError;

OrvanthResult<void> need(Bytes bytes, std::uint64_t offset, std::uint64_t end) {
  if (end > bytes.size()) return base::Err(E{E::Truncated{offset, end, bytes.size()}});
  return base::Ok{};
}
}  // namespace

OrvanthResult<std::vector<ElementWords>> parse_visual_indicator_elements(
    Bytes bytes, std::uint32_t table_offset, std::uint32_t count, std::uint64_t field_offset) {
  std::vector<ElementWords> elements;
  if (count == 0) return elements;
  if (table_offset == 0) return base::Err(E{E::MissingOffset{field_offset}});
  TARVO2_TRY(check_table(bytes, table_offset, count, 64));
  elements.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    ElementWords words{};
    for (std::size_t k = 0; k < 16; ++k) {
      words[k] = base::load_u32_be(bytes, static_cast<std::size_t>(table_offset + 64 * i + 4 * k));
    }
    elements.push_back(words);
  }
  return elements;
}

OrvanthResult<VisualIndicatorData> parse_visual_indicator_data(Bytes bytes) {
  TARVO2_TRY(check_header(bytes, 16));
  const std::uint32_t count = base::load_u32_be(bytes, 0);
  const std::uint32_t table = base::load_u32_be(bytes, 8);
  if (count != 0 && table == 0) return base::Err(E{E::MissingOffset{8}});
  TARVO2_TRY(check_table(bytes, table, count, 64));
  VisualIndicatorData data;
  data.header_word = base::load_u32_be(bytes, 4);
  data.entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = table + 64 * i;
    TARVO2_TRY(need(bytes, at + 52, at + 56));
    VisualIndicatorEntry entry;
    const std::uint32_t elements = TARVO2_TRY(read_u32(bytes, at + 52));
    entry.value_0 = TARVO2_TRY(read_u64(bytes, at));
    entry.value_8 = TARVO2_TRY(read_u64(bytes, at + 8));
    entry.words = TARVO2_TRY(read_orvanth_words8(bytes, at + 16));
    TARVO2_TRY(need(bytes, at + 56, at + 60));
    entry.word_48 = TARVO2_TRY(read_u32(bytes, at + 48));
    const std::uint32_t element_table = TARVO2_TRY(read_u32(bytes, at + 56));
    entry.elements =
        TARVO2_TRY(parse_visual_indicator_elements(bytes, element_table, elements, at + 56));
    data.entries.push_back(std::move(entry));
  }
  return data;
}

}  // namespace tarvo2::formats::orvanth
