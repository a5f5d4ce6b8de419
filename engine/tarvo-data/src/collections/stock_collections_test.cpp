#include "engine/tarvo-data/src/collections/stock_collections.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <bit>
#include <thread>

#include "lib/tarvo2-formats/src/attrib/name_hash.hpp"

namespace tarvo::data::collections {
namespace {

constexpr const char* kFloat = "KX::Reflection::Float";

Field field(std::string type, std::string data) {
  return Field{std::move(type), std::move(data), {}};
}

StockCollections family() {
  std::vector<Collection> list;
  list.push_back({"Skater",
                  "grand",
                  "",
                  {{"Depth", field(kFloat, "3F800000")}, {"Hidden", field(kFloat, "40000000")}},
                  "",
                  ""});
  list.push_back(
      {"Skater", "parent", "grand", {{"Flag", field("KX::Reflection::Bool", "0100")}}, "", ""});
  list.push_back({"Skater", "child", "parent", {{"Hidden", field(kFloat, "40400000")}}, "", ""});
  list.push_back({"Skater", "loop_a", "loop_b", {}, "", ""});
  list.push_back({"Skater", "loop_b", "loop_a", {}, "", ""});
  list.push_back({"Skater", "orphan", "nowhere", {}, "", ""});
  return StockCollections(1, std::move(list));
}

TEST(StockCollections, FindsFieldsThroughParents) {
  const StockCollections set = family();
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read_stock_float(set, "Skater", "child", "Depth").value()),
            0x3F800000u);
  EXPECT_EQ(read_stock_float(set, "Skater", "child", "Hidden").value(), 3.0f);
  EXPECT_EQ(read_stock_float(set, "Skater", "parent", "Hidden").value(), 2.0f);
  EXPECT_TRUE(read_stock_bool(set, "Skater", "child", "Flag").value());
}

TEST(StockCollections, LookupFailures) {
  const StockCollections set = family();
  EXPECT_EQ(find_stock_attribute(set, "Skater", "child", "Nope").error(),
            "Missing stock field Skater/child/Nope");
  EXPECT_EQ(find_stock_attribute(set, "Skater", "loop_a", "Nope").error(),
            "Cyclic stock collection inheritance Skater/loop_a");
  EXPECT_EQ(find_stock_attribute(set, "Skater", "orphan", "Nope").error(),
            "Missing stock collection Skater/nowhere");
  EXPECT_EQ(find_stock_attribute(set, "Board", "child", "Depth").error(),
            "Missing stock collection Board/child");
  EXPECT_EQ(find_stock_attribute(StockCollections{}, "A", "b", "c").error(),
            "Missing stock collection A/b");
}

TEST(StockCollections, NamesMatchInCanonicalForm) {
  const std::uint64_t key = tarvo2::formats::attrib::hash_name64("Speed");
  const std::string hashed = fmt::format("Hash_{:016X}", key);
  std::vector<Collection> list;
  list.push_back({fmt::format("Hash_{:016X}", tarvo2::formats::attrib::hash_name64("Skater")),
                  "default",
                  "",
                  {{hashed, field(kFloat, "3F800000")}},
                  "",
                  ""});
  const StockCollections set(1, std::move(list));
  for (const std::string& name : {hashed, fmt::format("0x{:x}", key), std::string("Speed")}) {
    EXPECT_EQ(read_stock_float(set, "Skater", "default", name).value(), 1.0f) << name;
  }
}

TEST(StockCollections, TypedReads) {
  enum Read { kAsFloat, kAsBool, kAsInt };
  struct Case {
    Read read;
    std::string type;
    std::string data;
    std::string expected;  // the value as text, or the failure text
  };
  const Case cases[] = {
      {kAsFloat, kFloat, "3F80 0000", "1"},
      {kAsFloat, kFloat, "7F800000", "Non-finite stock float S/c/f"},
      {kAsFloat, kFloat, "3F80000", "Expected 1 big-endian words, found 7 bytes of hex"},
      {kAsFloat, kFloat, "3F80000G", "Invalid collection payload: invalid digit found in string"},
      {kAsFloat, kFloat, "+3F80000", "1.457613e-36"},
      {kAsFloat, "KX::Reflection::Int32", "3F800000", "Expected float at S/c/f"},
      {kAsBool, "KX::Reflection::Bool", "01", "true"},
      {kAsBool, "KX::Reflection::Bool", "00xyz", "false"},
      {kAsBool, "KX::Reflection::Bool", "1", "Invalid stock boolean S/c/f"},
      {kAsBool, kFloat, "01", "Expected boolean at S/c/f"},
      {kAsInt, "KX::Reflection::Int32", "FFFFFFFF", "4294967295"},
      {kAsInt, "KX::Reflection::UInt32", "0000\t002A", "42"},
      {kAsInt, kFloat, "0000002A", "Expected integer at S/c/f"},
  };
  for (const Case& c : cases) {
    std::vector<Collection> list;
    list.push_back({"S", "c", "", {{"f", field(c.type, c.data)}}, "", ""});
    const StockCollections set(1, std::move(list));
    std::string got;
    if (c.read == kAsFloat) {
      const auto r = read_stock_float(set, "S", "c", "f");
      got = r ? fmt::format("{}", *r) : r.error();
    } else if (c.read == kAsBool) {
      const auto r = read_stock_bool(set, "S", "c", "f");
      got = r ? fmt::format("{}", *r) : r.error();
    } else {
      const auto r = read_stock_int32(set, "S", "c", "f");
      got = r ? fmt::format("{}", *r) : r.error();
    }
    EXPECT_EQ(got, c.expected) << c.type << " " << c.data;
  }
}

TEST(StockCollections, CurveWordsAndRawItems) {
  std::string curve;
  for (std::uint32_t i = 0; i < 20; ++i) curve += fmt::format("{:08X} ", i);
  std::vector<Collection> list;
  list.push_back({"S",
                  "default",
                  "",
                  {{"curve", field("T", curve)}, {"short", field("T", curve.substr(0, 9 * 19))}},
                  "",
                  ""});
  list.push_back({"S",
                  "c",
                  "",
                  {{"raw", Field{"T", "", FieldArray{{}, {"0aFF", "01"}}}},
                   {"none", field("T", "")},
                   {"bad", Field{"T", "", FieldArray{{}, {"0g"}}}}},
                  "",
                  ""});
  const StockCollections set(1, std::move(list));
  const auto words = read_stock_curve_words(set, "S", "curve");
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ((*words)[19], 19u);
  EXPECT_EQ(read_stock_curve_words(set, "S", "short").error(),
            "Expected 20 big-endian words, found 152 bytes of hex");
  EXPECT_EQ(read_stock_raw_items(set, "S", "c", "raw").value(),
            (std::vector<std::string>{"\x0a\xff", "\x01"}));
  EXPECT_TRUE(read_stock_raw_items(set, "S", "c", "none").value().empty());
  EXPECT_FALSE(read_stock_raw_items(set, "S", "c", "bad"));
}

TEST(StockCollections, CustomProfilesReplaceAndInherit) {
  StockCollections set = family();
  // Build the index first, so that the addition must discard it.
  ASSERT_TRUE(find_stock_attribute(set, "Skater", "child", "Depth"));
  const std::size_t before = set.collections().size();
  EXPECT_EQ(add_custom_stock_profile(set, "Skater", "mine", "missing", {}).error(),
            "Missing base profile");
  EXPECT_EQ(set.collections().size(), before);

  ASSERT_TRUE(add_custom_stock_profile(set, "Skater", "mine", "child",
                                       {{"Depth", field(kFloat, "40A00000")}}));
  ASSERT_TRUE(add_custom_stock_profile(set, "Skater", "mine", "child",
                                       {{"Depth", field(kFloat, "40C00000")}}));
  ASSERT_EQ(set.collections().size(), before + 1);
  EXPECT_EQ(set.collections().back().source, "host custom profile");
  EXPECT_EQ(set.collections().back().parent, "child");
  EXPECT_EQ(read_stock_float(set, "Skater", "mine", "Depth").value(), 6.0f);
  EXPECT_EQ(read_stock_float(set, "Skater", "mine", "Hidden").value(), 3.0f);
}

TEST(StockCollections, ConcurrentFirstLookupsShareOneIndex) {
  const StockCollections set = family();
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (find_stock_attribute(set, "Skater", "child", "Depth")) ++found;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 4);
}

}  // namespace
}  // namespace tarvo::data::collections
