#include "engine/tarvo-data/src/collections/collection_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::collections {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string wrap(std::string_view collections) {
  return fmt::format(R"({{"version":1,"collections":[{}]}})", collections);
}

TEST(StockCollectionsDocument, ReadsObjectAndArrayFormsAlike) {
  const auto object_form = parse_stock_collections(
      wrap(R"({"class":"C","key":"K","parent":"","fields":{"f":{"type":"T","data":"01"}},)"
           R"("source":"s","sha256":"","extra":[1,{"x":null}]})"));
  ASSERT_TRUE(object_form) << object_form.error();
  const auto array_form = parse_stock_collections(wrap(R"(["C","K","",{"f":["T","01"]},"s",""])"));
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ(*object_form, *array_form);
  const Collection& c = object_form->collections.at(0);
  EXPECT_EQ(c.class_name, "C");
  EXPECT_EQ(c.fields.at("f").data, "01");
  EXPECT_FALSE(c.fields.at("f").array.has_value());
}

TEST(StockCollectionsDocument, FieldArrayForms) {
  const auto parsed = parse_stock_collections(
      wrap(R"({"class":"C","key":"K","parent":"","source":"","sha256":"","fields":{)"
           R"("none":{"type":"T","data":"","array":null},)"
           R"("empty":{"type":"T","data":"","array":{}},)"
           R"("items":{"type":"T","data":"","array":[["a"],["0aFF"]]},)"
           R"("twice":{"type":"T","data":"1"},"twice":{"type":"T","data":"2"}}})"));
  ASSERT_TRUE(parsed) << parsed.error();
  const FieldMap& f = parsed->collections.at(0).fields;
  EXPECT_FALSE(f.at("none").array.has_value());
  EXPECT_EQ(f.at("empty").array, FieldArray{});
  EXPECT_EQ(f.at("items").array, (FieldArray{{"a"}, {"0aFF"}}));
  EXPECT_EQ(f.at("twice").data, "2");
}

TEST(StockCollectionsDocument, FailureTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"collections":[]})", "missing field `version` at line 1 column 18"},
      {R"({"version":1,"version":1,"collections":[]})", "duplicate field `version`"},
      {R"({"version":-1,"collections":[]})",
       "invalid type: integer `-1`, expected u32 at line 1 column 13"},
      {R"({"version":1.0,"collections":[]})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":1e0,"collections":[]})", "invalid type: floating point `1e0`, expected u32"},
      {R"({"version":4294967296,"collections":[]})",
       "invalid value: integer `4294967296`, expected u32"},
      {wrap(R"(["C","K","",{}])"), "invalid length 4, expected struct Collection with 6 elements"},
      {wrap(R"(["C","K","",{},"s","",7])"), "trailing characters"},
      {wrap(R"({"class":"C","key":"K","parent":"","fields":{"f":["T"]},"source":"","sha256":""})"),
       "invalid length 1, expected struct Field with 3 elements"},
      {wrap(R"({"class":1})"), "invalid type: integer `1`, expected a string"},
      {wrap(R"({"class":"C","key":"K","parent":null})"), "invalid type: null, expected a string"},
      {R"({"version":1,"collections":[]} x)", "trailing characters at line 1 column 32"},
      {R"({"version":1,"collections":[})", "at line 1 column"},
      {"", "unexpected end of input"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_stock_collections(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error(), HasSubstr(c.message)) << c.text;
  }
}

TEST(StockCollectionsDocument, PositionsCountLines) {
  const auto parsed = parse_stock_collections("{\n  \"version\": 1\n}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "missing field `collections` at line 3 column 1");
}

TEST(CanonicalStockName, HashTextsAndPlainNames) {
  const std::string plain_key =
      fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Speed"));
  struct Case {
    std::string_view name;
    std::string expected;
  };
  const Case cases[] = {
      {"Hash_1f", "Hash_000000000000001F"},
      {"0x1F", "Hash_000000000000001F"},
      {"Hash_+1f", "Hash_000000000000001F"},
      {"Hash_000000000000000000001F", "Hash_000000000000001F"},
      {"Speed", plain_key},
      {"", "Hash_0000000000000000"},
      {"Hash_", fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Hash_"))},
      {"0x", fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("0x"))},
      {"Hash_+", fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Hash_+"))},
      {"0x1g", fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("0x1g"))},
      {"Hash_10000000000000000",
       fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Hash_10000000000000000"))},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_stock_name(c.name), c.expected) << c.name;
}

TEST(RemoveCollections, MatchesByCanonicalClassAndKey) {
  const std::string hashed_class =
      fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Skater"));
  std::vector<Collection> list(4);
  list[0] = {"Skater", "pro", "", {}, "a", ""};
  list[1] = {hashed_class, "0x0", "", {}, "b", ""};
  list[2] = {"Skater", "other", "", {}, "c", ""};
  list[3] = {"Board", "pro", "", {}, "d", ""};
  list[1].key = "pro";
  remove_collections(list, canonical_stock_name("Skater"), canonical_stock_name("pro"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].source, "c");
  EXPECT_EQ(list[1].source, "d");
}

TEST(DecodeRawItems, PairsOfDigits) {
  const auto decoded = decode_raw_items({"0aFF", "0aF", "", "+a0b"});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, (std::vector<std::string>{"\x0a\xff", "\x0a", "", "\x0a\x0b"}));
  for (const char* bad : {"0g", "+-", "\xc3\xa9"}) {
    const auto failed = decode_raw_items({"00", bad});
    ASSERT_FALSE(failed) << bad;
    EXPECT_EQ(failed.error(), "invalid digit found in string");
  }
}

TEST(ScorableCollectionKeys, KeepsScorableClassInOrder) {
  std::vector<Collection> list(3);
  list[0] = {std::string(kScorableClassKey), "b", "", {}, "", ""};
  list[1] = {"Other", "x", "", {}, "", ""};
  list[2] = {"Hash_6918469984a8c596", "Hash_1", "", {}, "", ""};
  EXPECT_EQ(scorable_collection_keys(list),
            (std::vector<std::string>{canonical_stock_name("b"), "Hash_0000000000000001"}));
  EXPECT_TRUE(scorable_collection_keys({}).empty());
}

}  // namespace
}  // namespace tarvo::data::collections
