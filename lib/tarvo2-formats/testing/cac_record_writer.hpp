#pragma once

// Fixture writer of the profile save's create-a-character record and of its
// closet, laid out field by field from readable values.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvo2::formats::testing {

struct CacRecordFixture {
  std::vector<std::uint8_t> recipe;  // the recipe bytes, any content
  std::uint32_t recipe_size_word = 0xFFFFFFFF;  // both size words; all ones: the recipe's size
  std::uint8_t flag = 1;
  // Per owned list, how many parts it holds; part k of list i has the
  // identity (i + 1, k + 1).
  std::array<std::uint32_t, 26> owned_counts{};
  // Unused slots: 96000 - 16 * owned bytes of this repeating byte, unless
  // `unused_size` overrides the count.
  std::uint8_t unused_fill = 0x5A;
  std::size_t unused_size = static_cast<std::size_t>(-1);
  std::vector<std::uint8_t> closet;
};

// Where fields lie, for tests that patch them.
struct CacRecordLayout {
  std::size_t owned_lists = 0;  // the first list's count word
  std::size_t closet = 0;
};

std::vector<std::uint8_t> cac_record_bytes(const CacRecordFixture& fixture,
                                           CacRecordLayout* layout = nullptr);

// A closet of version 1 with `outfits` outfits (version 3, 17060 bytes each)
// and the customisation bytes after them.
std::vector<std::uint8_t> closet_bytes(std::uint32_t outfits,
                                       const std::vector<std::uint8_t>& customizations);

// One profile-save section chunk: tag, version, length, 0; each tuple as its
// u32 length and bytes; an empty tuple and one zero byte (the length field
// counts up to here); zero fill to a multiple of 4 plus 16 bytes.
std::vector<std::uint8_t> section_bytes(std::uint32_t tag, std::uint32_t version,
                                        const std::vector<std::vector<std::uint8_t>>& tuples);

}  // namespace tarvo2::formats::testing
