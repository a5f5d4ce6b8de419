#include "lib/tarvo2-formats/src/cac_parts/cac_record.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/cac_parts/character_recipe.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/cac_record_writer.hpp"
#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using testing::cac_record_bytes;
using testing::CacRecordFixture;
using testing::CacRecordLayout;
using testing::closet_bytes;
using testing::store_be;
using Bytes = std::vector<std::uint8_t>;

CacRecordFixture dressed(std::uint8_t flag) {
  CacRecordFixture f;
  f.recipe = testing::recipe_bytes(testing::sample_recipe());
  f.flag = flag;
  f.owned_counts[0] = 2;
  f.owned_counts[25] = 3;
  f.closet = closet_bytes(2, testing::customization_bytes(*testing::sample_recipe().customization));
  return f;
}

std::string decode_error(const Bytes& bytes) {
  auto r = decode_cac_record(bytes);
  return r ? "ok" : r.error().message();
}

TEST(CacRecord, DecodesAndEncodesBackEveryByte) {
  for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    const Bytes bytes = cac_record_bytes(dressed(flag));
    auto record = decode_cac_record(bytes);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->recipe, testing::recipe_bytes(testing::sample_recipe()));
    EXPECT_EQ(record->words[8], 0x108u);
    EXPECT_EQ(record->flag, flag);
    EXPECT_EQ(record->word, 0xC0FFEEu);
    EXPECT_EQ(record->part_slots[25], (PartId{0xAA19, 0xBB19}));
    EXPECT_EQ(record->owned_parts[25], (std::vector<PartId>{{26, 1}, {26, 2}, {26, 3}}));
    EXPECT_EQ(owned_part_count(*record), 5u);
    EXPECT_EQ(record->unused_slots.size(), 96000u - 16 * 5);
    EXPECT_EQ(record->values[11], 0xBBBBBBBBBBBBBBBBULL);
    auto encoded = encode_cac_record(*record);
    ASSERT_TRUE(encoded) << encoded.error().message();
    EXPECT_EQ(*encoded, bytes);

    auto customizations = read_closet(*record);
    ASSERT_TRUE(customizations);
    auto block = parse_customization_block(*customizations);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->customization, *testing::sample_recipe().customization);
  }
}

TEST(CacRecord, ReportsMalformedRecords) {
  CacRecordLayout at;
  const CacRecordFixture f = dressed(1);
  const Bytes good = cac_record_bytes(f, &at);
  const auto patched = [&](std::size_t offset, std::uint32_t value) {
    Bytes b = good;
    store_be(b, offset, value, 4);
    return b;
  };
  CacRecordFixture over = f;
  over.owned_counts = {};
  over.owned_counts[3] = 5000;
  over.owned_counts[4] = 1001;
  over.unused_size = 0;
  CacRecordFixture big_recipe = f;
  big_recipe.recipe.assign(8193, 0);
  CacRecordFixture short_closet = f;
  short_closet.closet.assign(15, 0);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"three bytes", Bytes(good.begin(), good.begin() + 3), "truncated CAC data"},
      {"record version", patched(0, 2), "unsupported CACRecord version"},
      {"recipe data version", patched(8, 6), "unsupported RecipeData version"},
      {"recipe data version cut short", Bytes(good.begin(), good.begin() + 10), "truncated CAC data"},
      {"size words differ", patched(4, static_cast<std::uint32_t>(f.recipe.size() + 1)),
       "invalid CAC recipe size"},
      {"recipe over 8192", cac_record_bytes(big_recipe), "invalid CAC recipe size"},
      {"owned past capacity", cac_record_bytes(over), "CAC owned parts exceed native capacity"},
      {"owned lists cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at.owned_lists) + 10),
       "truncated CAC data"},
      {"closet of 15 bytes", cac_record_bytes(short_closet), "missing CAC closet/customizations"},
      {"opaque tail cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at.closet) - 1),
       "truncated CAC data"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_error(c.bytes), c.message) << c.what;

  short_closet.closet.push_back(0);
  EXPECT_EQ(decode_error(cac_record_bytes(short_closet)), "ok");
}

// A written record always keeps one unused slot, so a full one reads but
// cannot be written back.
TEST(CacRecord, FullOwnedAreaDecodesButDoesNotEncode) {
  CacRecordFixture full = dressed(1);
  full.owned_counts = {};
  full.owned_counts[7] = 6000;
  auto record = decode_cac_record(cac_record_bytes(full));
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_TRUE(record->unused_slots.empty());
  auto encoded = encode_cac_record(*record);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "CAC record exceeds native capacity");
}

TEST(CacRecord, OwnedPartEditsNeedRebuiltUnusedSlots) {
  auto record = decode_cac_record(cac_record_bytes(dressed(1)));
  ASSERT_TRUE(record);
  record->owned_parts[4].push_back({9, 9});
  auto stale = encode_cac_record(*record);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "owned part edits require rebuilding native unused slots");

  ASSERT_TRUE(rebuild_unused_slots(*record, empty_part_id()));
  EXPECT_EQ(record->unused_slots.size() + 16 * owned_part_count(*record), 96000u);
  EXPECT_EQ(base::load_u64_be(record->unused_slots, record->unused_slots.size() - 8), empty_part_id()[1]);
  auto encoded = encode_cac_record(*record);
  ASSERT_TRUE(encoded);
  auto again = decode_cac_record(*encoded);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *record);
}

TEST(CacRecord, NewRecordHoldsNothing) {
  const Bytes recipe = testing::recipe_bytes(testing::sample_recipe());
  const Bytes closet = closet_bytes(0, {});
  CacRecord record = new_cac_record(recipe, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, empty_part_id(), closet);
  auto encoded = encode_cac_record(record);
  ASSERT_TRUE(encoded);
  // The closet always starts 111737 bytes after the recipe's start.
  EXPECT_EQ(encoded->size(), 111737 + recipe.size() + closet.size());
  auto decoded = decode_cac_record(*encoded);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, record);
  EXPECT_EQ(decoded->part_slots[0], empty_part_id());
  EXPECT_EQ(decoded->values[0], ~std::uint64_t{0});
}

TEST(CacRecord, ClosetKeepsOutfitsAndReplacesCustomizations) {
  CacRecord record;
  record.closet = closet_bytes(2, {});
  auto empty = read_closet(record);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  const Bytes fresh = {1, 2, 3};
  ASSERT_TRUE(replace_customizations(record, fresh));
  EXPECT_EQ(record.closet.size(), 16 + 2 * 17060 + 3u);
  ASSERT_TRUE(replace_customizations(record, *read_closet(record)));  // a view of itself
  EXPECT_EQ(Bytes(read_closet(record)->begin(), read_closet(record)->end()), fresh);

  struct Case {
    const char* what;
    Bytes closet;
    const char* message;
  };
  Bytes wrong_outfit = closet_bytes(2, {});
  store_be(wrong_outfit, 16 + 17060, 2, 4);
  Bytes one_short = closet_bytes(2, {});
  one_short.pop_back();
  Bytes version_2 = closet_bytes(0, {});
  store_be(version_2, 0, 2, 4);
  const std::vector<Case> cases = {
      {"no version", {0, 0, 1}, "truncated u32"},
      {"version 2", version_2, "unsupported closet version"},
      {"no outfit count", Bytes(version_2.begin(), version_2.begin() + 12), "unsupported closet version"},
      {"outfit count cut", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "truncated u32"},
      {"outfit cut", one_short, "truncated closet"},
      {"outfit version", wrong_outfit, "unsupported outfit version"},
  };
  for (const Case& c : cases) {
    CacRecord r;
    r.closet = c.closet;
    auto got = read_closet(r);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().message(), c.message) << c.what;
    EXPECT_FALSE(replace_customizations(r, fresh)) << c.what;
    EXPECT_EQ(r.closet, c.closet) << c.what;
  }
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
