#include "lib/tarvo2-formats/src/cac_parts/part_database_join.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using testing::part_record;

constexpr std::size_t kHat = part_category::kHat;
constexpr std::size_t kBoard = part_category::kZuredBoard;

CacPartRecord named(std::uint64_t id, std::uint16_t slot0) {
  CacPartRecord r = part_record(id, id);
  r.string_slots[0] = slot0;
  return r;
}

// The game: two hats and a board, plus a record outside every category and
// one that two ranges share.
CacPartDatabase game() {
  CacPartDatabase db;
  db.strings = {"cap", "deck", "shared"};
  db.records = {named(1, 0), named(2, 0), named(3, 1), named(99, 2)};
  db.category_ranges[kHat] = {0, 2};
  db.category_ranges[kBoard] = {1, 3};  // record 1 is a hat and a board
  return db;
}

// The sequel: a hat the game has, a new hat naming a text the game holds and
// a new one, and a board whose id is a game hat's.
CacPartDatabase sequel() {
  CacPartDatabase db;
  db.strings = {"visor", "shared", "drop me"};
  CacPartRecord new_hat = named(10, 0);
  new_hat.string_slots[1] = 1;
  new_hat.string_slots[37] = 2;
  new_hat.string_slots[41] = 2;
  db.records = {named(1, 2), new_hat, named(1, 1)};
  db.category_ranges[kHat] = {0, 2};
  db.category_ranges[kBoard] = {2, 3};
  return db;
}

TEST(PartDatabaseJoin, AddsOnlyPartsTheGameLacks) {
  const CacPartDatabase base = game();
  const CacPartDatabase other = sequel();
  const std::vector<std::size_t> categories = {kHat, kBoard, 30};
  auto joined = join_part_databases(base, other, categories);
  ASSERT_TRUE(joined) << joined.error().message();

  // Boards: the game's two, then the sequel's board, which shares its id with
  // a game hat only; hats: the game's two, then the sequel's new one.
  std::vector<std::uint64_t> ids;
  for (const auto& r : joined->records) ids.push_back(r.id[0]);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3, 1, 1, 2, 10}));
  EXPECT_EQ(joined->category_ranges[kBoard], (PartRange{0, 3}));
  EXPECT_EQ(joined->joined_ranges[kBoard], (PartRange{2, 3}));
  EXPECT_EQ(joined->category_ranges[kHat], (PartRange{3, 6}));
  EXPECT_EQ(joined->joined_ranges[kHat], (PartRange{5, 6}));
  EXPECT_FALSE(is_joined_part(*joined, 4));
  EXPECT_TRUE(is_joined_part(*joined, 5));

  // "visor" is new, "shared" is the game's own copy; slots 37 and 41 drop.
  EXPECT_EQ(joined->strings, (std::vector<std::string>{"cap", "deck", "shared", "visor"}));
  const CacPartRecord& hat = joined->records[5];
  EXPECT_EQ(hat.string_slots[0], 3);
  EXPECT_EQ(hat.string_slots[1], 2);
  EXPECT_EQ(hat.string_slots[37], kNoString);
  EXPECT_EQ(hat.string_slots[41], kNoString);
  EXPECT_EQ(joined->records[2].string_slots[0], 2);  // the sequel's "shared"

  EXPECT_EQ(base, game());
  EXPECT_EQ(other, sequel());
}

TEST(PartDatabaseJoin, WithoutCategoriesKeepsTheGameInCategoryOrder) {
  const std::vector<std::size_t> none;
  auto joined = join_part_databases(game(), sequel(), none);
  ASSERT_TRUE(joined);
  std::vector<std::uint64_t> ids;
  for (const auto& r : joined->records) ids.push_back(r.id[0]);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3, 1, 2}));  // boards before hats; 99 is dropped
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_FALSE(is_joined_part(*joined, i));
  EXPECT_EQ(joined->strings, game().strings);
}

TEST(PartDatabaseJoin, SequelRecordNamingNoTextFails) {
  CacPartDatabase other = sequel();
  other.records[1].string_slots[5] = 3;  // past the sequel's three strings
  const std::vector<std::size_t> hats = {kHat};
  auto joined = join_part_databases(game(), other, hats);
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error().message(), "CAC part database: StringIndex(3)");

  CacPartDatabase full = game();
  full.strings.resize(kMaxPartStrings);
  auto no_room = join_part_databases(full, sequel(), hats);
  ASSERT_FALSE(no_room);
  EXPECT_EQ(no_room.error().message(), "CAC part database: Invalid(\"joined strings capacity\")");

  // A text past the 16-bit positions is no text a record can point at.
  full.strings.push_back("visor");
  auto beyond = join_part_databases(full, sequel(), hats);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), no_room.error());
}

TEST(PartDatabaseJoin, JoinsRecipeComponentsOfSelectedCategories) {
  CacPartDatabase base = game();
  base.recipe.components = {RecipeComponent{"Hat", {ComponentModel{1, {}}}}};
  CacPartDatabase other = sequel();
  other.recipe.components = {RecipeComponent{"Hat", {ComponentModel{1, {ModelLod{}}}, ComponentModel{2, {}}}},
                             RecipeComponent{"ZuredBoard", {ComponentModel{5, {}}}},
                             RecipeComponent{"Beard", {ComponentModel{6, {}}}}};
  const std::vector<std::size_t> categories = {kBoard, kHat};
  auto joined = join_part_databases(base, other, categories);
  ASSERT_TRUE(joined);
  const auto& components = joined->recipe.components;
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].name, "Hat");
  ASSERT_EQ(components[0].models.size(), 2u);
  EXPECT_TRUE(components[0].models[0].lods.empty());  // the game's model 1 stays
  EXPECT_EQ(components[0].models[1].model_id, 2u);
  EXPECT_EQ(components[1], other.recipe.components[1]);
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
