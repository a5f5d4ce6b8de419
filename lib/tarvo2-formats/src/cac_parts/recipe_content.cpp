#include "lib/tarvo2-formats/src/cac_parts/recipe_content.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_hash.hpp"

namespace tarvo2::formats::cac_parts {

namespace {

// "0x" and sixteen lower-case digits, then the file suffix.
std::string file_name(std::uint64_t id) { return fmt::format("0x{:016x}.rx2", id); }

// Calls visit(lod) for every LOD and visit_parameter(parameter) for every
// shader parameter under it, depth first in recipe order.
template <typename VisitLod, typename VisitParameter>
void walk(const CharacterRecipe& recipe, VisitLod&& visit_lod, VisitParameter&& visit_parameter) {
  for (const RecipeComponent& component : recipe.components) {
    for (const ComponentModel& model : component.models) {
      for (const ModelLod& lod : model.lods) {
        visit_lod(component, model, lod);
        for (const MaterialInstance& instance : lod.material_instances) {
          for (const RecipeMaterial& material : instance.materials) {
            for (const ShaderParameter& parameter : material.parameters) visit_parameter(parameter);
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<RecipeContentPath> build_content_path(const CharacterRecipe& recipe,
                                                  std::string_view category) {
  const std::string_view archive = category == "vehicle" ? "livingworld" : category;
  const std::string reference_prefix = fmt::format("data\\content/{}.qar|", archive);
  std::vector<RecipeContentPath> paths;
  walk(
      recipe,
      [&](const RecipeComponent& component, const ComponentModel&, const ModelLod& lod) {
        RecipeContentPath entry;
        entry.kind = RecipeContentPath::Kind::kModel;
        entry.path = fmt::format("data\\content\\{}\\model\\{}\\{}\\{}", category, recipe.name,
                                 component.name, file_name(lod.model_file_id));
        entry.reference = reference_prefix + entry.path;
        entry.file_id = lod.model_file_id;
        entry.hash = base::fnv1_64(entry.reference);
        paths.push_back(std::move(entry));
      },
      [&](const ShaderParameter& parameter) {
        RecipeContentPath entry;
        entry.kind = RecipeContentPath::Kind::kTexture;
        const std::string name = file_name(parameter.value);
        entry.path = fmt::format("data\\content\\{}\\texture\\{}", category, name);
        entry.reference = reference_prefix + entry.path;
        entry.file_id = parameter.value;
        entry.hash = base::fnv1_64(name);
        paths.push_back(std::move(entry));
      });
  return paths;
}

std::vector<std::uint64_t> recipe_id_list(const CharacterRecipe& recipe) {
  std::vector<std::uint64_t> ids;
  for (const RecipeComponent& component : recipe.components) {
    for (const ComponentModel& model : component.models) {
      ids.push_back(model.model_id);
      for (const ModelLod& lod : model.lods) {
        ids.push_back(lod.lod_value);
        ids.push_back(lod.model_file_id);
        for (const MaterialInstance& instance : lod.material_instances) {
          for (const RecipeMaterial& material : instance.materials) {
            ids.push_back(material.material_id);
            for (const ShaderParameter& p : material.parameters) ids.push_back(p.value);
          }
        }
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

RecipeCounts recipe_counts(const CharacterRecipe& recipe) {
  RecipeCounts n;
  for (const RecipeComponent& component : recipe.components) {
    n.component_models += component.models.size();
    for (const ComponentModel& model : component.models) {
      n.model_lods += model.lods.size();
      for (const ModelLod& lod : model.lods) {
        n.material_instances += lod.material_instances.size();
        for (const MaterialInstance& instance : lod.material_instances) {
          n.materials += instance.materials.size();
          for (const RecipeMaterial& material : instance.materials)
            n.shader_parameters += material.parameters.size();
        }
      }
    }
  }
  return n;
}

}  // namespace tarvo2::formats::cac_parts
