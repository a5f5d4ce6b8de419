#include "lib/tarvo2-formats/testing/localization_writer.hpp"

#include <algorithm>

namespace tarvo2::formats::testing {

namespace {

void append_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

void put_u32_le(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) file.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> write_string_table(const StringTableContents& contents) {
  const auto count = static_cast<std::uint32_t>(contents.entries.size());
  const std::uint32_t entry_offset = 28;
  const std::uint32_t text_offset = entry_offset + 8 * count;
  std::vector<std::uint8_t> texts;
  std::vector<std::uint8_t> records;
  for (const auto& [id, text] : contents.entries) {
    append_u32_le(records, id);
    append_u32_le(records, static_cast<std::uint32_t>(texts.size()));
    texts.insert(texts.end(), text.begin(), text.end());
    texts.push_back(0);
  }
  std::vector<std::uint8_t> out;
  append_u32_le(out, 0x00039000);
  append_u32_le(out, text_offset + static_cast<std::uint32_t>(texts.size()));
  append_u32_le(out, count);
  append_u32_le(out, entry_offset);
  append_u32_le(out, text_offset);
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
  append_u32_le(out, 0x00039001);
  append_u32_le(out, static_cast<std::uint32_t>(4 + 2 * codes.size()));
  append_u32_le(out, static_cast<std::uint32_t>(codes.size()));
  for (std::uint16_t code : codes) {
    out.push_back(static_cast<std::uint8_t>(code));
    out.push_back(static_cast<std::uint8_t>(code >> 8));
  }
  return out;
}

}  // namespace tarvo2::formats::testing
