#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo2::core::lua {
namespace {

TEST(LuaStrToNumber, ReadsLuaNumberSyntax) {
  struct Case {
    const char* text;
    float expected;
  };
  const Case cases[] = {
      {"  12  ", 12.0f},      {"1e3", 1000.0f},         {".5", 0.5f},
      {"5.", 5.0f},           {"0X1F", 31.0f},          {"0x123456789", 4294967296.0f},
      {"-0x10", 4294967296.0f}, {"-0x1", 4294967296.0f}, {"\t-2.5\n", -2.5f},
      {"INF", std::numeric_limits<float>::infinity()},
      {"-infinity", -std::numeric_limits<float>::infinity()},
      {"1e400", std::numeric_limits<float>::infinity()}, {"0.1", 0.1f},
  };
  for (const Case& c : cases) {
    auto n = lua_str_to_number(c.text);
    ASSERT_TRUE(n.has_value()) << c.text;
    EXPECT_EQ(std::bit_cast<uint32_t>(*n), std::bit_cast<uint32_t>(c.expected)) << c.text;
  }
  EXPECT_TRUE(std::isnan(*lua_str_to_number("nan")));
  EXPECT_TRUE(std::signbit(*lua_str_to_number("-NaN")));
  for (const char* bad : {"1e", "e1", "--1", "1 2", "0x", "0x1p4", "1.5.5", "", "   ", ".",
                          "+", "1e+", "0xg", "\xff" "1"}) {
    EXPECT_FALSE(lua_str_to_number(bad).has_value()) << bad;
  }
}

TEST(LuaNumberToString, UsesFourteenSignificantDigitsAndThreeDigitExponents) {
  struct Case {
    float x;
    const char* text;
  };
  const Case cases[] = {
      {0.5f, "0.5"},
      {100.0f, "100"},
      {std::ldexp(1.0f, -10), "0.0009765625"},
      {std::ldexp(1.0f, -20), "9.5367431640625e-007"},
      {std::ldexp(1.0f, 40), "1099511627776"},
      {std::ldexp(1.0f, 47), "1.4073748835533e+014"},
      {123456789.0f, "123456792"},
      {0.1f, "0.10000000149012"},
      {1e20f, "1.0000000200409e+020"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {-3.0f, "-3"},
      {std::numeric_limits<float>::infinity(), "1.#INF"},
      {-std::numeric_limits<float>::infinity(), "-1.#INF"},
      {std::numeric_limits<float>::quiet_NaN(), "1.#QNAN"},
      {-std::numeric_limits<float>::quiet_NaN(), "-1.#IND"},
      {3.14159274f, "3.1415927410126"},
      // A tie at the 15th digit rounds away from zero.
      {std::ldexp(1.0f, -21), "4.7683715820313e-007"},
  };
  for (const Case& c : cases) EXPECT_EQ(lua_number_to_string(c.x), c.text) << c.text;
}

TEST(LuaFormat, FixedExponentAndGeneralRoundTiesAwayFromZero) {
  EXPECT_EQ(lua_format_fixed(0.5, 0), "1");
  EXPECT_EQ(lua_format_fixed(1.5, 0), "2");
  EXPECT_EQ(lua_format_fixed(2.5, 0), "3");
  EXPECT_EQ(lua_format_fixed(0.4, 0), "0");
  EXPECT_EQ(lua_format_fixed(0.001, 2), "0.00");
  EXPECT_EQ(lua_format_fixed(static_cast<double>(0.005f), 2), "0.00");
  EXPECT_EQ(lua_format_fixed(0.05, 2), "0.05");
  EXPECT_EQ(lua_format_fixed(-0.001, 2), "-0.00");
  EXPECT_EQ(lua_format_fixed(99.996, 2), "100.00");
  EXPECT_EQ(lua_format_fixed(1234.5, 3), "1234.500");
  EXPECT_EQ(lua_format_exponent(0, 2, false), "0.00e+000");
  EXPECT_EQ(lua_format_exponent(-0.0, 6, false), "-0.000000e+000");
  EXPECT_EQ(lua_format_exponent(1500, 6, false), "1.500000e+003");
  EXPECT_EQ(lua_format_exponent(2e-5, 6, true), "2.000000E-005");
  EXPECT_EQ(lua_format_exponent(9.5, 0, false), "1e+001");
  EXPECT_EQ(lua_format_exponent(1.5, 0, false), "2e+000");
  EXPECT_EQ(lua_format_general(999999.9375, 5, false), "1e+006");
  EXPECT_EQ(lua_format_general(0.0001, 6, false), "0.0001");
  EXPECT_EQ(lua_format_general(0.00001, 6, false), "1e-005");
  EXPECT_EQ(lua_format_general(123456, 0, false), "1e+005");
  EXPECT_EQ(lua_format_general(std::numeric_limits<double>::infinity(), 6, true), "1.#INF");
}

// %g from the exact digits alone, the way the general conversion is defined.
std::string general_from_exact_digits(double x, int64_t p) {
  NumberDigits nd = lua_number_digits(x);
  int64_t P = p == 0 ? 1 : p;
  int32_t X = nd.exponent;
  round_number_digits(nd.digits, X, static_cast<uint64_t>(P));
  std::string out = (X < -4 || X >= P) ? lua_format_exponent(x, P - 1, false)
                                       : lua_format_fixed(x, P - 1 - X);
  size_t e = out.find('e');
  std::string mant = out.substr(0, e), exp = e == std::string::npos ? "" : out.substr(e);
  if (mant.find('.') != std::string::npos) {
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
  }
  return mant + exp;
}

TEST(LuaFormat, GeneralFormMatchesTheExactDigitsOnManyFloats) {
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    float x = std::bit_cast<float>(next());
    // Binary fractions with few digits make exact ties likely.
    if (i % 2) x = std::ldexp(static_cast<float>(next() % 4096), -static_cast<int>(next() % 40));
    if (!std::isfinite(x) || x == 0) continue;
    for (int64_t p : {14, 5, 1}) {
      ASSERT_EQ(lua_format_general(static_cast<double>(x), p, false),
                general_from_exact_digits(static_cast<double>(x), p))
          << std::bit_cast<uint32_t>(x) << " p=" << p;
    }
  }
}

TEST(LuaFormat, PadsWidthByFlags) {
  EXPECT_EQ(format_pad_width("-1.5", "0", 5, true), "-01.5");
  EXPECT_EQ(format_pad_width("-1.5", "-", 5, true), "-1.5 ");
  EXPECT_EQ(format_pad_width("0x1f", "0", 6, true), "0x001f");
  EXPECT_EQ(format_pad_width("ab", "0", 4, false), "  ab");
  EXPECT_EQ(format_pad_width("abcdef", "", 4, false), "abcdef");
}

TEST(LuaFormat, SplitsFourFields) {
  EXPECT_EQ(split_four_fields("1,2"), (std::array<std::string, 4>{"1", "2", "", ""}));
  EXPECT_EQ(split_four_fields("a,b,c,d,e"), (std::array<std::string, 4>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace tarvo2::core::lua
