#include "lib/tarvo2-formats/src/xml/text_values.hpp"
#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo2::formats::xml {
namespace {

TEST(TextValues, ParsesDecimalFloatsCorrectlyRounded) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    float value;
  };
  const Case cases[] = {
      {"1", 1.0f},
      {"+1.5", 1.5f},
      {"-0", -0.0f},
      {"1.", 1.0f},
      {".25", 0.25f},
      {"2.5E-3", 2.5e-3f},
      {"0.1", 0.1f},
      // Rounded once, to float, not through double.
      {"1.00000005960464477539062500001", 1.00000011920928955078125f},
      {"1e-45", std::numeric_limits<float>::denorm_min()},
      {"1e39", kInf},
      {"-1e99999999999999999999", -kInf},
      {"1e-99999999999999999999", 0.0f},
      {"0.000000000000000000000000000000000000000000000000001", 0.0f},
      {"00000000000000000000000000000000000000000000000000123e-2", 1.23f},
      {"inf", kInf},
      {"-Infinity", -kInf},
  };
  for (const auto& c : cases) {
    auto value = parse_decimal_f32(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(c.value))
        << c.text;
  }
  auto nan = parse_decimal_f32("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(TextValues, RejectsEverythingOutsideTheDecimalSyntax) {
  for (std::string_view text : {"", "+", "-", ".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1_0",
                                "1,5", "nan(1)", "infinit", "--1", "1.2.3", "١"}) {
    EXPECT_FALSE(parse_decimal_f32(text)) << text;
  }
}

TEST(TextValues, ValidatesUtf8Strictly) {
  EXPECT_TRUE(base::is_valid_utf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  for (std::string_view bad : {"\x80", "\xC0\xAF", "\xC3", "\xE0\x80\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xE2\x82"}) {
    EXPECT_FALSE(base::is_valid_utf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(TextValues, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n 1.5 \r\xC2\xA0\xE3\x80\x80"), "1.5");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero width
  EXPECT_EQ(trim_unicode_whitespace(" \xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(trim_unicode_whitespace("  "), "");
}

TEST(TextValues, ComparesAsciiLettersWithoutCase) {
  EXPECT_TRUE(base::ascii_equals_ignore_case("A_JexsPark", "a_jexspark"));
  EXPECT_FALSE(base::ascii_equals_ignore_case("\xC3\xA9", "\xC3\x89"));  // é vs É: not ASCII
  EXPECT_FALSE(base::ascii_equals_ignore_case("park", "parks"));
  EXPECT_FALSE(base::ascii_equals_ignore_case("@", "`"));
}

}  // namespace
}  // namespace tarvo2::formats::xml