#pragma once

// Fixture writers of character recipes and character part databases. The
// recipe writer encodes a recipe record on its own, field by field, so that
// reader and writer tests compare against bytes that neither produced.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"
#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"

namespace tarvo2::formats::testing {

// The recipe's bytes: fields in order, zero alignment to 4, the recorded size.
std::vector<std::uint8_t> recipe_bytes(const cac_parts::CharacterRecipe& recipe);
// A customisation block alone (version 2).
std::vector<std::uint8_t> customization_bytes(const cac_parts::CharacterCustomization& block);

// A recipe that exercises every list: two components, LODs with and without
// material instances, shader parameters, and a customisation block with
// colours, stamps, embedded stamps and morphs.
cac_parts::CharacterRecipe sample_recipe();

struct PartDatabaseFixture {
  std::vector<std::uint8_t> recipe = recipe_bytes(cac_parts::CharacterRecipe{});
  std::vector<std::string> strings;
  std::uint32_t version = 7;  // 6 or 7: 128-byte records; 9: 208-byte records
  std::vector<cac_parts::CacPartRecord> records;
  // Per category: the first record's position and the record count.
  std::array<std::array<std::uint32_t, 2>, cac_parts::kPartCategoryCount> categories{};
  std::uint32_t trailer = 0;
};

// Where the writer put each table, for tests that patch them.
struct PartDatabaseLayout {
  std::size_t string_table = 0;  // the string count word
  std::size_t strings = 0;       // the first string's text
  std::size_t part_table = 0;    // the part count word
  std::size_t records = 0;       // the first record
};

// The database file: the recipe, the string count and offsets, the texts
// right after the offsets, then the part table and records at 16-byte
// boundaries.
std::vector<std::uint8_t> part_database_bytes(const PartDatabaseFixture& fixture,
                                              PartDatabaseLayout* layout = nullptr);

// A record whose every slot is empty (0xFFFF) with the given identity.
cac_parts::CacPartRecord part_record(std::uint64_t id_high, std::uint64_t id_low);

}  // namespace tarvo2::formats::testing
