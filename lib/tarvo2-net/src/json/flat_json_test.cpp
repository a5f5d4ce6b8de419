#include "lib/tarvo2-net/src/json/flat_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo2::net::json {
namespace {

using Entries = std::vector<FlatJsonEntry>;
constexpr auto S = FlatJsonKind::kString;
constexpr auto N = FlatJsonKind::kNumber;
constexpr auto O = FlatJsonKind::kOther;

TEST(FlatJson, AcceptedTexts) {
  const struct {
    std::string text;
    Entries entries;
  } cases[] = {
      {"{}", {}},
      {" \t\r\n{ \n } \n", {}},
      {"\xEF\xBB\xBF{}", {}},
      {R"({"a":"x","a":"y"})", {{"a", S, "x"}, {"a", S, "y"}}},
      {R"({ "n" : -0.5e+3 , "m":0, "k":5., "j":-.5, "i":01, "h":1E+5 })",
       {{"n", N, "-0.5e+3"},
        {"m", N, "0"},
        {"k", N, "5."},
        {"j", N, "-.5"},
        {"i", N, "01"},
        {"h", N, "1E+5"}}},
      {R"({"a":[1,{"b":[]},"s"],"o":{"x":{}},"t":true,"f":false,"z":null})",
       {{"a", O, ""}, {"o", O, ""}, {"t", O, ""}, {"f", O, ""}, {"z", O, ""}}},
      {R"({"e":"\u00e9\ud83d\ude00","c":"\"\\\/\b\f\n\r\t","U":"\u00C9"})",
       {{"e", S, "\xC3\xA9\xF0\x9F\x98\x80"}, {"c", S, "\"\\/\b\f\n\r\t"}, {"U", S, "\xC3\x89"}}},
      {"{\"k\xC3\xA9y\":\"v\xE2\x82\xAC\"}", {{"k\xC3\xA9y", S, "v\xE2\x82\xAC"}}},
      {"{\"a\":[ 1 , 2 ] , \"b\" : { \"c\" : null } }", {{"a", O, ""}, {"b", O, ""}}},
  };
  for (const auto& c : cases) {
    const auto got = parse_net_json(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.entries) << c.text;
  }
}

TEST(FlatJson, RefusedTexts) {
  const std::string cases[] = {
      "",
      "\xEF\xBB\xBF",
      "   ",
      "[]",
      R"("a")",
      "{",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"({"a":1}})",
      R"({"a" 1})",
      R"({a:1})",
      R"({"a":+1})",
      R"({"a":.5})",
      R"({"a":1e})",
      R"({"a":-})",
      R"({"a":1.2.3})",
      R"({"a":1-2})",
      R"({"a":"\ud83d"})",
      R"({"a":"\ude00"})",
      R"({"a":"\ud83dx"})",
      R"({"a":"\ud83d\u0041"})",
      R"({"a":"\u12G4"})",
      R"({"a":"\u12"})",
      R"({"a":"\x"})",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"line\nfeed\"}",
      "{\"a\":\"\xC3\"}",
      "{\"a\":\"\xFF\"}",
      "{\"a\":\"\xED\xA0\x80\"}",  // an encoded surrogate
      R"({"a":"open)",
      R"({"a":truex})",
      R"({"a":nul})",
      R"({"a":[1,]})",
      R"({"a":[1 2]})",
      R"({"a":{"b"}})",
      R"({"a":{"b":1,}})",
      R"({"a":})",
      R"({"a":)",
      R"({"a":'x'})",
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(parse_net_json(text).has_value()) << text;
  }
}

TEST(FlatJson, NestingDepthIsLimited) {
  const auto nested = [](unsigned levels) {
    // The top-level object is the first level.
    return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_net_json(nested(kMaxNetJsonDepth)).has_value());
  EXPECT_FALSE(parse_net_json(nested(kMaxNetJsonDepth + 1)).has_value());
  // Deep enough to exhaust the stack without the limit.
  EXPECT_FALSE(parse_net_json("{\"a\":" + std::string(1'000'000, '[')).has_value());
}

TEST(FlatJson, SizeIsLimited) {
  const auto padded = [](std::size_t size) {
    std::string text = "{\"a\":\"\"}";
    text.insert(6, size - text.size(), 'x');
    return text;
  };
  EXPECT_TRUE(parse_net_json(padded(kMaxNetJsonBytes)).has_value());
  EXPECT_FALSE(parse_net_json(padded(kMaxNetJsonBytes + 1)).has_value());
}

}  // namespace
}  // namespace tarvo2::net::json
