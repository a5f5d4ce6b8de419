#pragma once

// Builders of small localisation files for tests: a string table laid out as
// the game lays it out (header, entry array, text area) and a character table.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvo2::formats::testing {

struct StringTableContents {
  std::string category;  // at most 16 bytes; written zero-padded
  // Ids as given (tests may write them out of order); texts get their zero byte.
  std::vector<std::pair<std::uint32_t, std::string>> entries;
};

// Body: the 28-byte header fields, the entry array right after them, then the
// texts in entry order.
std::vector<std::uint8_t> write_string_table(const StringTableContents& contents);

std::vector<std::uint8_t> write_character_table(std::span<const std::uint16_t> codes);

// Overwrites the little-endian u32 at `offset`.
void put_u32_le(std::vector<std::uint8_t>& file, std::size_t offset, std::uint32_t value);

}  // namespace tarvo2::formats::testing
