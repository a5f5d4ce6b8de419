#include "lib/tarvo2-base/src/decimal.hpp"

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
}  // namespace
}  // namespace tarvo2::base
