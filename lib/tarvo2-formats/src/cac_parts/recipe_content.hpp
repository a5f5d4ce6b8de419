#pragma once

// The model and texture files a character recipe needs: each file's path in
// the game data, its archive-qualified reference and its lookup hash, in the
// recipe's own depth-first order; and the recipe's id list and element
// counts, which the data checks report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"

namespace tarvo2::formats::cac_parts {

struct RecipeContentPath {
  enum class Kind { kModel, kTexture };
  std::string path;       // inside the game data
  std::string reference;  // "data\content/<archive>.qar|" + path
  std::uint64_t file_id = 0;
  std::uint64_t hash = 0;  // FNV-1 64 of the reference (models) or the file name (textures)
  Kind kind = Kind::kModel;
  bool operator==(const RecipeContentPath&) const = default;
};

// Every model of every LOD, each followed by the textures its materials
// bind; not de-duplicated. `category` names the content folder; its archive
// is the category's own, except that vehicles live in "livingworld".
std::vector<RecipeContentPath> build_content_path(const CharacterRecipe& recipe,
                                                  std::string_view category);

// Every model id, LOD value, model file id, material id and shader parameter
// value, sorted, each once.
std::vector<std::uint64_t> recipe_id_list(const CharacterRecipe& recipe);

struct RecipeCounts {
  std::size_t component_models = 0;
  std::size_t model_lods = 0;
  std::size_t material_instances = 0;
  std::size_t materials = 0;
  std::size_t shader_parameters = 0;
  bool operator==(const RecipeCounts&) const = default;
};

RecipeCounts recipe_counts(const CharacterRecipe& recipe);

}  // namespace tarvo2::formats::cac_parts
