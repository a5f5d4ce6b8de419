#pragma once

// Character recipes: how one model set (a skater, a pedestrian, a vehicle) is
// assembled from components, models with their levels of detail, material
// instances and shader parameters, with an optional customisation block of
// colours, stamps and morphs. The same record is a file of the game data, a
// part of the profile save's created character and a part of replays, so it
// is written as well as read, in exactly the layout it was read from.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::cac_parts {

inline constexpr std::uint32_t kRecipeVersion = 7;
inline constexpr std::uint32_t kCustomizationVersion = 2;

struct ShaderParameter {
  std::string name;
  std::uint64_t value = 0;  // the id of the texture file bound to the parameter
  bool operator==(const ShaderParameter&) const = default;
};

struct RecipeMaterial {
  std::uint64_t material_id = 0;
  std::vector<ShaderParameter> parameters;
  bool operator==(const RecipeMaterial&) const = default;
};

struct MaterialInstance {
  std::vector<RecipeMaterial> materials;
  bool operator==(const MaterialInstance&) const = default;
};

struct ModelLod {
  std::uint8_t lod_byte = 0;
  std::uint64_t lod_value = 0;
  std::uint64_t model_file_id = 0;
  std::vector<MaterialInstance> material_instances;
  bool operator==(const ModelLod&) const = default;
};

struct ComponentModel {
  std::uint64_t model_id = 0;
  std::vector<ModelLod> lods;
  bool operator==(const ComponentModel&) const = default;
};

struct RecipeComponent {
  std::string name;
  std::vector<ComponentModel> models;
  bool operator==(const RecipeComponent&) const = default;
};

struct CustomizationColour {
  std::array<std::uint32_t, 7> words{};
  std::array<std::uint64_t, 2> values{};
  bool operator==(const CustomizationColour&) const = default;
};

struct CustomizationStamp {
  std::string name;
  std::array<std::uint64_t, 3> values{};
  std::uint8_t flag = 0;  // as stored; nonzero is true
  std::uint8_t value = 0;
  bool operator==(const CustomizationStamp&) const = default;
};

// The customisation block (always written as version 2). Flag bytes are kept
// as stored so that a block read from a file writes back unchanged.
struct CharacterCustomization {
  std::uint8_t flag = 0;  // nonzero is true
  std::uint32_t word_a = 0;
  std::vector<CustomizationColour> colours;
  std::uint32_t word_b = 0;
  std::vector<CustomizationStamp> stamps;
  std::uint32_t word_c = 0;
  std::vector<std::array<std::uint8_t, 2>> embedded_stamps;
  std::vector<std::uint32_t> morphs;
  bool operator==(const CharacterCustomization&) const = default;
};

struct CharacterRecipe {
  std::uint32_t version = kRecipeVersion;
  std::string name;
  std::array<std::uint32_t, 3> words{};
  std::vector<RecipeComponent> components;
  // The stored has-customisation byte: nonzero exactly when `customization`
  // is present (the writer refuses anything else).
  std::uint8_t has_customization = 0;
  std::optional<CharacterCustomization> customization;
  bool operator==(const CharacterRecipe&) const = default;
};

struct CharacterRecipeError {
  enum class Kind {
    kTruncated,         // offset, size
    kInvalidUtf8,       // offset (of the string's data), size (its length)
    kCountTooLarge,     // list, count
    kVersion,           // count (the version read)
    kCustomization,
    kAlignmentByte,     // offset, byte
    kRecordedSize,      // count (recorded), size (consumed)
    kTrailingBytes,     // count
  };
  Kind kind = Kind::kTruncated;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::string list;
  std::uint8_t byte = 0;

  // "recipe is truncated at 4, requiring 4 bytes"
  std::string message() const;
  // "Truncated { offset: 4, required: 4 }", for errors that carry this one.
  std::string debug_form() const;
  bool operator==(const CharacterRecipeError&) const = default;
};

struct ParsedRecipe {
  CharacterRecipe recipe;
  std::size_t used = 0;  // the recipe's length: its recorded size + 4
};

struct ParsedCustomization {
  CharacterCustomization customization;
  std::size_t used = 0;
};

// A recipe at the start of `bytes`; bytes after it are left to the caller.
base::Result<ParsedRecipe, CharacterRecipeError> parse_recipe_file(
    std::span<const std::uint8_t> bytes);

// A whole recipe file: bytes left over are an error.
base::Result<CharacterRecipe, CharacterRecipeError> load_character_recipe(
    std::span<const std::uint8_t> bytes);

// A customisation block at the start of `bytes` (offsets in errors count
// from there).
base::Result<ParsedCustomization, CharacterRecipeError> parse_customization_block(
    std::span<const std::uint8_t> bytes);

base::Result<std::vector<std::uint8_t>, CharacterRecipeError> write_recipe_file(
    const CharacterRecipe& recipe);

// Appends the block's bytes to `out`.
base::Result<void, CharacterRecipeError> write_customization_block(
    const CharacterCustomization& customization, std::vector<std::uint8_t>& out);

}  // namespace tarvo2::formats::cac_parts
