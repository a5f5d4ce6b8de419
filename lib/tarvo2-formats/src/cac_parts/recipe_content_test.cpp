#include "lib/tarvo2-formats/src/cac_parts/recipe_content.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using Kind = RecipeContentPath::Kind;

// FNV-1 written out from its definition: multiply, then XOR each byte.
std::uint64_t fnv1(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : text) {
    h *= 0x100000001B3ULL;
    h ^= c;
  }
  return h;
}

CharacterRecipe one_model(std::vector<MaterialInstance> instances = {}) {
  CharacterRecipe r;
  r.name = "r";
  r.components = {RecipeComponent{"c", {ComponentModel{7, {ModelLod{0, 1, 0x1A, std::move(instances)}}}}}};
  return r;
}

TEST(RecipeContent, NamesModelsInTheirCategoryArchive) {
  const std::string path = "data\\content\\pedestrian\\model\\r\\c\\0x000000000000001a.rx2";
  const auto paths = build_content_path(one_model(), "pedestrian");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], (RecipeContentPath{path, "data\\content/pedestrian.qar|" + path, 0x1A,
                                         fnv1("data\\content/pedestrian.qar|" + path), Kind::kModel}));

  const auto vehicle = build_content_path(one_model(), "vehicle");
  ASSERT_EQ(vehicle.size(), 1u);
  EXPECT_EQ(vehicle[0].path, "data\\content\\vehicle\\model\\r\\c\\0x000000000000001a.rx2");
  EXPECT_EQ(vehicle[0].reference, "data\\content/livingworld.qar|" + vehicle[0].path);
}

TEST(RecipeContent, FollowsEachModelWithItsTextures) {
  const RecipeMaterial bare{1, {}};
  const RecipeMaterial textured{2, {{"diffuse", 0xABCDEF0123456789ULL}, {"normal", 0xB}}};
  CharacterRecipe r = one_model({MaterialInstance{{bare, textured}}, MaterialInstance{{textured}}});
  r.components[0].models[0].lods.push_back(ModelLod{1, 2, 0x1A, {}});  // same file, no materials

  const auto paths = build_content_path(r, "skater");
  std::vector<std::pair<Kind, std::uint64_t>> order;
  for (const auto& p : paths) order.emplace_back(p.kind, p.file_id);
  EXPECT_EQ(order, (std::vector<std::pair<Kind, std::uint64_t>>{
                       {Kind::kModel, 0x1A}, {Kind::kTexture, 0xABCDEF0123456789ULL},
                       {Kind::kTexture, 0xB}, {Kind::kTexture, 0xABCDEF0123456789ULL},
                       {Kind::kTexture, 0xB}, {Kind::kModel, 0x1A}}));
  EXPECT_EQ(paths[0], paths[5]);
  const std::string name = "0xabcdef0123456789.rx2";
  EXPECT_EQ(paths[1].path, "data\\content\\skater\\texture\\" + name);
  EXPECT_EQ(paths[1].reference, "data\\content/skater.qar|data\\content\\skater\\texture\\" + name);
  EXPECT_EQ(paths[1].hash, fnv1(name));

  EXPECT_EQ(recipe_id_list(r), (std::vector<std::uint64_t>{1, 2, 7, 0xB, 0x1A, 0xABCDEF0123456789ULL}));
}

TEST(RecipeContent, CountsAndIdsOfARecipe) {
  const CharacterRecipe r = testing::sample_recipe();
  EXPECT_EQ(recipe_counts(r), (RecipeCounts{1, 2, 2, 2, 2}));
  EXPECT_EQ(recipe_id_list(r), (std::vector<std::uint64_t>{0x10, 0x11, 0x1A, 0x1B, 0xA1, 0xA2,
                                                           0x900, 0x5000, 0x5001}));
  const CharacterRecipe empty;
  EXPECT_TRUE(build_content_path(empty, "skater").empty());
  EXPECT_TRUE(recipe_id_list(empty).empty());
  EXPECT_EQ(recipe_counts(empty), RecipeCounts{});
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
