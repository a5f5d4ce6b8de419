#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using testing::append_be;
using testing::recipe_bytes;
using testing::sample_recipe;
using testing::store_be;
using Bytes = std::vector<std::uint8_t>;

std::string load_error(const Bytes& bytes) {
  auto r = load_character_recipe(bytes);
  return r ? "ok" : r.error().message();
}

// Names of 0 to 3 letters move the alignment through every amount, with and
// without a customisation block; odd flag bytes are kept as stored.
TEST(CharacterRecipe, ReadsAndWritesBackEveryByte) {
  std::vector<CharacterRecipe> recipes;
  for (const char* name : {"", "a", "ab", "abc"}) {
    CharacterRecipe with_block = sample_recipe();
    with_block.name = name;
    recipes.push_back(with_block);
    CharacterRecipe plain = with_block;
    plain.customization.reset();
    plain.has_customization = 0;
    recipes.push_back(plain);
  }
  CharacterRecipe odd = sample_recipe();
  odd.has_customization = 0x80;
  odd.customization->flag = 2;
  odd.customization->stamps[0].flag = 0xFF;
  recipes.push_back(odd);

  for (const CharacterRecipe& recipe : recipes) {
    SCOPED_TRACE(recipe.name);
    const Bytes bytes = recipe_bytes(recipe);
    auto parsed = parse_recipe_file(bytes);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->recipe, recipe);
    EXPECT_EQ(parsed->used, bytes.size());
    auto written = write_recipe_file(parsed->recipe);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, bytes);
  }
}

TEST(CharacterRecipe, ReportsMalformedFiles) {
  const Bytes good = recipe_bytes(sample_recipe());
  // A recipe without a block, with its has-customisation byte found through
  // a marked copy; the name "ab" leaves alignment bytes after it.
  CharacterRecipe plain = sample_recipe();
  plain.name = "ab";
  plain.customization.reset();
  plain.has_customization = 0x7F;
  const Bytes marked = recipe_bytes(plain);
  const std::size_t flag = static_cast<std::size_t>(
      std::find(marked.rbegin() + 4, marked.rend(), 0x7F).base() - marked.begin() - 1);
  plain.has_customization = 0;
  const Bytes aligned = recipe_bytes(plain);
  const std::size_t pad = flag + 1;
  ASSERT_LT(pad + 1, aligned.size() - 4);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"version only", {0, 0, 0, 7}, "recipe is truncated at 4, requiring 4 bytes"});
  Bytes v6 = good;
  v6[3] = 6;
  cases.push_back({"version 6", v6, "unsupported character recipe version 6"});
  Bytes many(100, 0);
  store_be(many, 0, 7, 4);
  store_be(many, 20, 1000, 4);  // after an empty name and the three words
  cases.push_back({"component count", many, "recipe components count 1000 cannot fit in the input"});
  Bytes bad_pad = aligned;
  bad_pad[pad + 1] = 0x05;
  cases.push_back({"alignment byte", bad_pad,
                   "recipe alignment byte at " + std::to_string(pad + 1) + " is 0x05"});
  Bytes recorded = aligned;
  store_be(recorded, recorded.size() - 4, recorded.size(), 4);
  cases.push_back({"recorded size", recorded,
                   "recipe records " + std::to_string(aligned.size()) + " bytes but consumed " +
                       std::to_string(aligned.size() - 4)});
  Bytes trailing = good;
  trailing.push_back(0);
  trailing.push_back(0);
  cases.push_back({"trailing", trailing, "recipe has 2 trailing bytes"});
  Bytes block_v1 = aligned;
  block_v1.resize(pad);
  block_v1[flag] = 1;
  append_be(block_v1, 1, 4);
  cases.push_back({"block version", block_v1,
                   "invalid or unsupported character customization payload"});
  Bytes utf8 = {0, 0, 0, 7, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF};
  cases.push_back({"invalid UTF-8", utf8, "recipe string at 8 has 3 invalid UTF-8 bytes"});
  Bytes short_name = {0, 0, 0, 7, 0, 0, 0, 9, 'a'};
  cases.push_back({"name cut short", short_name, "recipe is truncated at 8, requiring 9 bytes"});
  Bytes no_size = aligned;
  no_size.resize(aligned.size() - 2);
  cases.push_back({"recorded size cut short", no_size,
                   "recipe is truncated at " + std::to_string(aligned.size() - 4) +
                       ", requiring 4 bytes"});

  for (const Case& c : cases) EXPECT_EQ(load_error(c.bytes), c.message) << c.what;
}

// Every list's count is checked before anything of the list is read, so no
// proper prefix of a recipe can be mistaken for a shorter valid one or make
// the reader allocate for records that are not there.
TEST(CharacterRecipe, EveryPrefixFailsAsTruncatedOrAsACount) {
  const Bytes good = recipe_bytes(sample_recipe());
  for (std::size_t n = 0; n < good.size(); ++n) {
    auto r = parse_recipe_file(std::span(good).first(n));
    ASSERT_FALSE(r) << n;
    const auto kind = r.error().kind;
    EXPECT_TRUE(kind == CharacterRecipeError::Kind::kTruncated ||
                kind == CharacterRecipeError::Kind::kCountTooLarge)
        << n << ": " << r.error().message();
  }
}

TEST(CharacterRecipe, CustomizationBlockStandsAlone) {
  const CharacterCustomization block = *sample_recipe().customization;
  Bytes bytes = testing::customization_bytes(block);
  bytes.push_back(0xAA);  // the caller's next field
  auto parsed = parse_customization_block(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->customization, block);
  EXPECT_EQ(parsed->used, bytes.size() - 1);

  Bytes written;
  ASSERT_TRUE(write_customization_block(block, written));
  EXPECT_EQ(written, Bytes(bytes.begin(), bytes.end() - 1));

  // Three morphs end the block; a count of four cannot fit.
  Bytes morphs = written;
  store_be(morphs, morphs.size() - 16, 4, 4);
  auto r = parse_customization_block(morphs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "recipe customization morphs count 4 cannot fit in the input");
}

TEST(CharacterRecipe, WriterRefusesRecordsItCannotStore) {
  CharacterRecipe v6 = sample_recipe();
  v6.version = 6;
  auto r = write_recipe_file(v6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unsupported character recipe version 6");

  CharacterRecipe flag_without_block = sample_recipe();
  flag_without_block.customization.reset();
  CharacterRecipe block_without_flag = sample_recipe();
  block_without_flag.has_customization = 0;
  for (const auto& recipe : {flag_without_block, block_without_flag}) {
    auto w = write_recipe_file(recipe);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind, CharacterRecipeError::Kind::kCustomization);
  }
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
