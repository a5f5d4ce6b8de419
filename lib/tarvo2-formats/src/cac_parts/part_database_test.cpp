#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/recipe_writer.hpp"

namespace tarvo2::formats::cac_parts {
namespace {

using testing::part_database_bytes;
using testing::part_record;
using testing::PartDatabaseFixture;
using testing::PartDatabaseLayout;
using testing::store_be;
using Bytes = std::vector<std::uint8_t>;

// Three records: two hats and a board, with every b byte and slot set so
// that a field read from the wrong place shows.
PartDatabaseFixture three_parts(std::uint32_t version) {
  PartDatabaseFixture f;
  f.recipe = testing::recipe_bytes(testing::sample_recipe());
  f.version = version;
  f.strings = {"cap", "board_d", "style7"};
  for (std::uint64_t i = 0; i < 3; ++i) {
    CacPartRecord r = part_record(0x1000 + i, 0x2000 + i);
    r.part_word = 0xA0B0C0D0 + static_cast<std::uint32_t>(i);
    for (std::size_t b = 0; b < 8; ++b) r.part_bytes[b] = static_cast<std::uint8_t>(0x40 + 8 * i + b);
    for (std::size_t s = 0; s < kPartStringSlotCount; ++s)
      r.string_slots[s] = static_cast<std::uint16_t>(0x100 * i + s);
    f.records.push_back(r);
  }
  // The board needs a material name (slot 26) to be corrected; "board_d"
  // ends in "d" and sets b7.
  f.records[2].string_slots[26] = 1;
  f.categories[part_category::kHat] = {0, 2};
  f.categories[part_category::kZuredBoard] = {2, 1};
  f.trailer = 0xFFFFFFFF;  // no zero byte at the very end
  return f;
}

std::string parse_error(const Bytes& bytes) {
  auto db = parse_part_database(bytes);
  return db ? "ok" : db.error().message();
}

TEST(PartDatabase, ReadsEveryRecordLayout) {
  for (std::uint32_t version : {6u, 7u, 9u}) {
    SCOPED_TRACE(version);
    const PartDatabaseFixture f = three_parts(version);
    auto db = parse_part_database(part_database_bytes(f));
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(db->recipe, testing::sample_recipe());
    EXPECT_EQ(db->strings, f.strings);
    std::vector<CacPartRecord> expected = f.records;
    expected[2].part_bytes[7] = 1;
    EXPECT_EQ(db->records, expected);
    EXPECT_EQ(category_range(*db, part_category::kHat), (PartRange{0, 2}));
    EXPECT_EQ(character_part_category(*db, part_category::kZuredBoard).size(), 1u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(is_joined_part(*db, i));
  }
}

TEST(PartDatabase, ReportsMalformedTables) {
  PartDatabaseLayout at;
  const PartDatabaseFixture f = three_parts(7);
  const Bytes good = part_database_bytes(f, &at);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string message;
  };
  std::vector<Case> cases;
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    Bytes b = good;
    store_be(b, offset, value, 4);
    return b;
  };
  cases.push_back({"version 8", patched(at.part_table + 4, 8),
                   "CAC part database: Invalid(\"part table version\")"});
  Bytes longer = good;
  longer.push_back(0);
  cases.push_back({"one byte more", longer, "CAC part database: Invalid(\"part table extent\")"});
  // The board's range [2, 3) reaches the last record exactly; one further is
  // past the table.
  cases.push_back({"range past the end",
                   patched(at.part_table + 112 + 4 * part_category::kZuredBoard, 3),
                   "CAC part database: Invalid(\"slot range\")"});
  cases.push_back({"string count", patched(at.string_table, static_cast<std::uint32_t>(good.size())),
                   "CAC part database: Invalid(\"string count\")"});
  cases.push_back({"string offset", patched(at.string_table + 4, 0x7FFFFFFF),
                   "CAC part database: Invalid(\"string offset\")"});
  cases.push_back({"string terminator",
                   patched(at.string_table + 4, static_cast<std::uint32_t>(good.size() - 2)),
                   "CAC part database: Invalid(\"string terminator\")"});
  Bytes bad_text = good;
  bad_text[at.strings] = 0xC3;  // a lead byte followed by "a"
  cases.push_back({"string encoding", bad_text, "CAC part database: Invalid(\"string encoding\")"});
  cases.push_back({"truncated after recipe", Bytes(good.begin(), good.begin() + at.string_table + 2),
                   "CAC part database: Invalid(\"truncated table\")"});
  Bytes no_recipe = good;
  no_recipe[3] = 6;
  cases.push_back({"recipe", no_recipe, "CAC part database: Recipe(UnsupportedVersion(6))"});
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.bytes), c.message) << c.what;
}

// Offsets below the start of the string table point 64 KiB further on.
TEST(PartDatabase, ShortStringOffsetsWrapBy64KiB) {
  PartDatabaseFixture f;
  PartDatabaseLayout at;
  part_database_bytes(f, &at);
  ASSERT_EQ(at.string_table, 0x20u);
  const std::size_t filler = 0x10010 - (at.string_table + 4 + 8) - 1;
  f.strings = {std::string(filler, 'a'), "wrapped"};
  Bytes bytes = part_database_bytes(f, &at);
  store_be(bytes, at.string_table + 8, 0x10, 4);
  auto db = parse_part_database(bytes);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(db->strings[1], "wrapped");
}

TEST(PartDatabase, AttributeNumbersAddressSlots) {
  const std::vector<std::pair<std::uint32_t, std::optional<std::size_t>>> table = {
      {0, 0},  {2, 2},  {3, {}},  {4, {}},  {5, 3},   {23, 21}, {24, {}}, {30, {}},
      {31, 22}, {34, 25}, {35, {}}, {36, 26}, {37, {}}, {38, 27}, {53, 42}, {54, {}}};
  for (const auto& [number, slot] : table) EXPECT_EQ(attribute_slot(number), slot) << number;

  auto db = parse_part_database(part_database_bytes(three_parts(9)));
  ASSERT_TRUE(db);
  const CacPartRecord& board = db->records[2];
  EXPECT_EQ(*part_attribute(*db, board, 36), std::optional<std::string_view>("board_d"));
  auto bad = part_attribute(*db, board, 37);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "CAC part database: Attribute(37)");
  auto out_of_table = part_attribute(*db, board, 0);  // slot 0 holds 0x200
  ASSERT_FALSE(out_of_table);
  EXPECT_EQ(out_of_table.error(), CacPartDatabaseError{CacPartDatabaseError::StringIndex{0x200}});
  EXPECT_EQ(*part_string(*db, kNoString), std::nullopt);

  EXPECT_EQ(find_part(*db, part_category::kHat, {0x1001, 0x2001}), &db->records[1]);
  EXPECT_EQ(find_part(*db, part_category::kZuredBoard, {0x1001, 0x2001}), nullptr);
  EXPECT_EQ(category_range(*db, 26), PartRange{});
  EXPECT_TRUE(character_part_category(*db, 40).empty());
}

// One record per case, in the category the case names, over a table that
// holds every text the corrections look for.
TEST(PartDatabase, CorrectsKnownFaultsOfTheShippedData) {
  const std::vector<std::string> strings = {
      "OldBrandOne", "OldTwo", "0", "long loose", "female", "Street_Pirate_Hat2", "normal",
      "windbreaker_closed_male", "diffuse_1_tga7", "shortsleeve_tshirt_female",
      "txture_diffuse_179", "diffuse_34_tga", "Third", "x_stampable_dirty", "x_stampable_",
      "board_", "HatMaterialNumber2", "other"};
  auto pos = [&](std::string_view text) {
    return static_cast<std::uint16_t>(std::find(strings.begin(), strings.end(), text) - strings.begin());
  };
  PartCorrectionTexts texts{"OldBrandOne", "OldTwo", "NewOne", "NewTwo2", "Third",
                            "HatMaterialNumber2"};
  // Appended in this order when absent: the two new brands, then "style7".
  const auto new_one = static_cast<std::uint16_t>(strings.size());
  const auto new_two = static_cast<std::uint16_t>(strings.size() + 1);
  const auto style7 = static_cast<std::uint16_t>(strings.size() + 2);

  struct Case {
    const char* what;
    std::size_t category;
    std::vector<std::pair<std::size_t, std::uint16_t>> slots;  // set before
    std::vector<std::pair<std::size_t, std::uint16_t>> slots_after;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes_after;
  };
  const std::uint16_t none = kNoString;
  const std::vector<Case> cases = {
      {"brand one", 0, {{25, pos("OldBrandOne")}}, {{25, new_one}}, {}},
      {"brand two", 24, {{25, pos("OldTwo")}}, {{25, new_two}}, {}},
      {"long female hair", 2, {{17, pos("long loose")}, {13, pos("female")}},
       {{30, pos("0")}}, {{0, 19}}},
      {"hair that is not", 2, {{17, pos("long loose")}, {30, pos("other")}},
       {{30, pos("other")}}, {{0, 0}}},
      {"rostral", 3, {}, {{9, style7}, {15, pos("0")}}, {}},
      {"board ending in _", 11, {{26, pos("board_")}}, {}, {{7, 1}, {1, 0}}},
      {"clean stampable board", 11, {{26, pos("x_stampable_")}}, {}, {{1, 1}, {7, 0}}},
      {"dirty stampable board", 11, {{26, pos("x_stampable_dirty")}}, {}, {{1, 0}, {7, 0}}},
      {"pirate hat", 18, {{26, pos("Street_Pirate_Hat2")}, {18, pos("normal")}}, {},
       {{0, 19}, {3, 0}}},
      {"second hat material", 18, {{26, pos("HatMaterialNumber2")}}, {}, {{0, 19}, {3, 0}}},
      {"normal hat", 18, {{18, pos("normal")}}, {}, {{0, 0}, {3, 1}}},
      {"windbreaker", 23, {{27, pos("windbreaker_closed_male")}, {26, pos("diffuse_1_tga7")}},
       {{40, none}}, {{0, 19}}},
      {"t-shirt", 23, {{27, pos("shortsleeve_tshirt_female")}, {26, pos("txture_diffuse_179")}},
       {{40, none}}, {{0, 19}}},
      {"t-shirt brand", 23, {{27, pos("shortsleeve_tshirt_female")}, {26, pos("diffuse_34_tga")}},
       {{25, pos("Third")}, {40, 0}}, {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PartDatabaseFixture f;
    f.strings = strings;
    CacPartRecord r = part_record(1, 2);
    r.string_slots[40] = 0;
    for (const auto& [slot, value] : c.slots) r.string_slots[slot] = value;
    f.records = {r};
    f.categories[c.category] = {0, 1};
    auto db = parse_part_database(part_database_bytes(f), texts);
    ASSERT_TRUE(db) << db.error().message();
    ASSERT_EQ(db->strings.size(), strings.size() + 3);
    EXPECT_EQ(db->strings[style7], "style7");
    const CacPartRecord& got = db->records[0];
    for (const auto& [slot, value] : c.slots_after) EXPECT_EQ(got.string_slots[slot], value) << slot;
    for (const auto& [b, value] : c.bytes_after) EXPECT_EQ(got.part_bytes[b], value) << b;
  }
}

TEST(PartDatabase, BoardWithoutMaterialNameFails) {
  // (A table without strings would put the part count where the string
  // count is.)
  PartDatabaseFixture f;
  f.strings = {"style7"};
  f.records = {part_record(1, 2)};
  f.categories[part_category::kZuredBoard] = {0, 1};
  auto db = parse_part_database(part_database_bytes(f));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "CAC part database: StringIndex(65535)");
}

TEST(PartDatabase, FullStringTableCannotTakeCorrectionTexts) {
  PartDatabaseFixture f;
  f.strings.resize(kMaxPartStrings);  // all empty: "style7" is missing
  auto db = parse_part_database(part_database_bytes(f));
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message(), "CAC part database: Invalid(\"extra strings capacity\")");
}

}  // namespace
}  // namespace tarvo2::formats::cac_parts
