#pragma once

// The character part database: every part a skater can wear or ride, as
// fixed-size records grouped into 26 categories, with a shared string table
// that the records address by 16-bit position. The file is a character
// recipe followed by the string table and the part table. Parsing applies a
// fixed set of corrections to known faults of the shipped data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"

namespace tarvo2::formats::cac_parts {

inline constexpr std::size_t kPartCategoryCount = 26;
inline constexpr std::size_t kPartStringSlotCount = 43;
inline constexpr std::uint16_t kNoString = 0xFFFF;
inline constexpr std::size_t kMaxPartStrings = 65536;

// The categories in index order; they are also the names of the recipe's
// components.
inline constexpr std::array<std::string_view, kPartCategoryCount> kPartCategoryNames = {
    "Arm",       "Leg",        "Hair",       "Rostral",    "Torso",     "Feet",     "Accessory",
    "Equipment", "Skeleton",   "Organ",      "Misc",       "ZuredBoard", "ZuredTruck",
    "ZuredWheel", "Beard",     "Pants",      "Underwear",  "Sock",      "Hat",      "Belt",
    "Glasses",   "WristItem",  "InnerTorso", "OuterTorso", "Piercings", "Jewellery"};

namespace part_category {
inline constexpr std::size_t kHair = 2;
inline constexpr std::size_t kRostral = 3;
inline constexpr std::size_t kZuredBoard = 11;
inline constexpr std::size_t kHat = 18;
inline constexpr std::size_t kOuterTorso = 23;
}  // namespace part_category

// A part's identity: two parts are the same when both words are equal.
using PartId = std::array<std::uint64_t, 2>;

struct CacPartRecord {
  PartId id{};
  std::uint32_t part_word = 0;
  std::array<std::uint16_t, kPartStringSlotCount> string_slots{};
  std::array<std::uint8_t, 8> part_bytes{};  // b0..b7
  bool operator==(const CacPartRecord&) const = default;
};

// Half-open range of record positions.
struct PartRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  bool contains(std::size_t position) const { return position >= begin && position < end; }
  bool operator==(const PartRange&) const = default;
};

struct CacPartDatabase {
  CharacterRecipe recipe;
  std::vector<std::string> strings;
  std::vector<CacPartRecord> records;
  std::array<PartRange, kPartCategoryCount> category_ranges{};
  // Records brought in by a join; all empty in a parsed database.
  std::array<PartRange, kPartCategoryCount> joined_ranges{};
  bool operator==(const CacPartDatabase&) const = default;
};

struct CacPartDatabaseError {
  struct Recipe {
    CharacterRecipeError error;
    bool operator==(const Recipe&) const = default;
  };
  // One of the fixed messages: "truncated table", "string count", ...
  struct Invalid {
    std::string_view message;
    bool operator==(const Invalid&) const = default;
  };
  struct StringIndex {
    std::uint16_t position;
    bool operator==(const StringIndex&) const = default;
  };
  struct Attribute {
    std::uint32_t number;
    bool operator==(const Attribute&) const = default;
  };
  using Variant = std::variant<Recipe, Invalid, StringIndex, Attribute>;
  Variant value;

  std::string debug_form() const;
  // "CAC part database: " followed by the debug form.
  std::string message() const;
  bool operator==(const CacPartDatabaseError&) const = default;
};

// Texts of the data corrections that name board brands and a hat material of
// the shipped data. They are configuration: an empty text is not configured,
// and the steps that use it match nothing and append nothing.
struct PartCorrectionTexts {
  std::string old_brand_1;  // renamed to new_brand_1
  std::string old_brand_2;  // renamed to new_brand_2
  std::string new_brand_1;
  std::string new_brand_2;
  std::string third_brand;  // given to two T-shirt materials
  std::string hat_material;  // a second hat whose material gets the hat fix
};

// The brand and material texts of the shipped database.
const PartCorrectionTexts& default_part_correction_texts();

base::Result<CacPartDatabase, CacPartDatabaseError> parse_part_database(
    std::span<const std::uint8_t> bytes,
    const PartCorrectionTexts& texts = default_part_correction_texts());

// Category c's range; an empty range at 0 for c above 25.
PartRange category_range(const CacPartDatabase& db, std::size_t category);
// The records of category c (none for c above 25).
std::span<const CacPartRecord> character_part_category(const CacPartDatabase& db,
                                                       std::size_t category);
const CacPartRecord* find_part(const CacPartDatabase& db, std::size_t category, const PartId& id);

// None for kNoString; StringIndex past the table.
base::Result<std::optional<std::string_view>, CacPartDatabaseError> part_string(
    const CacPartDatabase& db, std::uint16_t position);

// The slot that an attribute number of the data addresses, none for a number
// that addresses no slot.
std::optional<std::size_t> attribute_slot(std::uint32_t number);

base::Result<std::optional<std::string_view>, CacPartDatabaseError> part_attribute(
    const CacPartDatabase& db, const CacPartRecord& record, std::uint32_t number);

bool is_joined_part(const CacPartDatabase& db, std::size_t position);

}  // namespace tarvo2::formats::cac_parts
