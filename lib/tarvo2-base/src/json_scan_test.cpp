#include "lib/tarvo2-base/src/json_scan.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

std::optional<std::string> read_string(std::string_view text) {
  JsonCursor cursor{text, 0};
  return read_json_string(cursor);
}

bool skips_all(std::string_view text) {
  JsonCursor cursor{text, 0};
  return skip_json_value(cursor) && cursor.pos == text.size();
}

TEST(JsonScan, ReadsStringsDecodingEscapes) {
  struct Case {
    std::string text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"(  "plain")", "plain"},
      {R"("q\"b\\s\/t\tn\nr\r")", "q\"b\\s/t\tn\nr\r"},
      {R"("\u00e9")", "\xc3\xa9"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83d")", std::nullopt},        // high surrogate alone
      {R"("\ude00")", std::nullopt},        // low surrogate alone
      {R"("\ud83d\u0041")", std::nullopt},  // high surrogate, no low one
      {R"("\x41")", std::nullopt},
      {R"("\u00g0")", std::nullopt},
      {"\"raw\ttab\"", std::nullopt},
      {R"("unterminated)", std::nullopt},
      {"bare", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_string(c.text), c.value) << c.text;
}

TEST(JsonScan, SkipsWholeValuesOfEveryShape) {
  EXPECT_TRUE(skips_all(R"({"a": [1, {"b": null}], "c": "d"})"));
  EXPECT_TRUE(skips_all("[]"));
  EXPECT_TRUE(skips_all("-1.5e+3"));
  EXPECT_TRUE(skips_all("true"));
  EXPECT_FALSE(skips_all("[1,]"));
  EXPECT_FALSE(skips_all(R"({"a" 1})"));
  EXPECT_FALSE(skips_all("["));
  EXPECT_FALSE(skips_all(""));
  // Deep nesting fails instead of exhausting the stack.
  EXPECT_FALSE(skips_all(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(JsonScan, QuotesWhatTheReaderReadsBack) {
  const std::string text = "say \"hi\"\\ \t\n\r\x01/\x7f\xc3\xa9";
  const std::string quoted = quote_json_string(text);
  EXPECT_EQ(quoted, "\"say \\\"hi\\\"\\\\ \\t\\n\\r\\u0001/\x7f\xc3\xa9\"");
  EXPECT_EQ(read_string(quoted), text);
}

}  // namespace
}  // namespace tarvo2::base
