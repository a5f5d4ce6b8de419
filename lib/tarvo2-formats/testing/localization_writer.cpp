#include "lib/tarvo2-formats/testing/localization_writer.hpp"

#include <algorithm>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::testing {

void put_u32_le(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
  store_le(file, offset, value, 4);
}

std::vector<std::uint8_t> write_string_table(const StringTableContents& contents) {
  const auto count = static_cast<std::uint32_t>(contents.entries.size());
  const std::uint32_t entry_offset = 28;
  const std::uint32_t text_offset = entry_offset + 8 * count;
  std::vector<std::uint8_t> texts;
  std::vector<std::uint8_t> records;
  for (const auto& [id, text] : contents.entries) {
    append_le(records, id, 4);
    append_le(records, static_cast<std::uint32_t>(texts.size()), 4);
    texts.insert(texts.end(), text.begin(), text.end());
    texts.push_back(0);
  }
  std::vector<std::uint8_t> out;
  append_le(out, 0x00039000, 4);
  append_le(out, text_offset + static_cast<std::uint32_t>(texts.size()), 4);
  append_le(out, count, 4);
  append_le(out, entry_offset, 4);
  append_le(out, text_offset, 4);
  std::vector<std::uint8_t> category(16, 0);
  std::copy_n(contents.category.begin(), std::min<std::size_t>(16, contents.category.size()),
              category.begin());
  out.insert(out.end(), category.begin(), category.end());
  out.insert(out.end(), records.begin(), records.end());
  out.insert(out.end(), texts.begin(), texts.end());
  return out;
}

std::vector<std::uint8_t> write_character_table(std::span<const std::uint16_t> codes) {
  std::vector<std::uint8_t> out;
  append_le(out, 0x00039001, 4);
  append_le(out, static_cast<std::uint32_t>(4 + 2 * codes.size()), 4);
  append_le(out, static_cast<std::uint32_t>(codes.size()), 4);
  for (std::uint16_t code : codes) {
    append_le(out, code, 2);
  }
  return out;
}

}  // namespace tarvo2::formats::testing
