#include "lib/tarvo2-base/src/text.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

TEST(DecimalNumbers, AcceptOnlyPlainUnsignedDigitsWithinTheWidth) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  const Case cases[] = {
      {"0", 0u},          {"+12", 12u}, {"007", 7u}, {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},     {"+", {}},   {"-1", {}},
      {" 1", {}},         {"1 ", {}},   {"++1", {}}, {"1e3", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_decimal_u32(c.text), c.value) << c.text;
  EXPECT_EQ(parse_decimal_u16("65535"), 65535);
  EXPECT_EQ(parse_decimal_u16("65536"), std::nullopt);
  EXPECT_EQ(parse_decimal_u64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_decimal_u64("18446744073709551616"), std::nullopt);
}

TEST(Utf8, RejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc3"));              // cut short
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong slash
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\nabc d\n"), "abc d");
  EXPECT_EQ(trim_white_space("\xc2\xa0x\xe3\x80\x80"), "x");  // U+00A0, U+3000
  EXPECT_EQ(trim_white_space("\xc3\xa9"), "\xc3\xa9");        // not white space
  EXPECT_EQ(trim_white_space("   "), "");
}

}  // namespace
}  // namespace tarvo2::base
