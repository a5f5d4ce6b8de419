#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo2::core::challenge::lua {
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
  // Longer than any usual number text.
  EXPECT_EQ(lua_str_to_number("1" + std::string(80, '0') + "E-80"), 1.0f);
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

// A small repeatable generator of float bit patterns.
struct Lcg {
  uint32_t state;
  uint32_t operator()() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
};

TEST(LuaFormat, GeneralFormMatchesTheExactDigitsOnManyFloats) {
  Lcg next{12345};
  for (int i = 0; i < 20000; ++i) {
    float x = std::bit_cast<float>(next());
    // Binary fractions with few digits make exact ties likely.
    if (i % 2) x = std::ldexp(static_cast<float>(next() % 4096), -static_cast<int>(next() % 40));
    if (!std::isfinite(x) || x == 0) continue;
    for (int64_t p : {17, 14, 5, 1}) {
      ASSERT_EQ(lua_format_general(static_cast<double>(x), p, false),
                general_from_exact_digits(static_cast<double>(x), p))
          << std::bit_cast<uint32_t>(x) << " p=" << p;
    }
  }
}

// Away from exact ties (where the C library rounds to even and scripts round
// away from zero) fixed notation agrees with the C library to the digit.
TEST(LuaFormat, FixedFormMatchesTheCLibraryAwayFromTies) {
  Lcg next{777};
  for (int i = 0; i < 20000; ++i) {
    float x = std::bit_cast<float>(next());
    if (i % 2) x = std::ldexp(static_cast<float>(next() % 4096), -static_cast<int>(next() % 24));
    if (!std::isfinite(x) || x == 0 || std::fabs(x) > 1e12f) continue;
    NumberDigits exact = lua_number_digits(static_cast<double>(x));
    for (int64_t p : {0, 1, 2, 3, 6, 17}) {
      int64_t n = exact.exponent + p + 1;
      if (n >= 0 && static_cast<size_t>(n) + 1 == exact.digits.size() &&
          exact.digits.back() == 5) {
        continue;  // an exact tie
      }
      char buf[128];
      std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(p), static_cast<double>(x));
      ASSERT_EQ(lua_format_fixed(static_cast<double>(x), p), buf)
          << std::bit_cast<uint32_t>(x) << " p=" << p;
    }
  }
}

// With 120 significant places every float's exact value shows in full, so
// the digits must be the C library's to the last one.
TEST(LuaFormat, ExponentFormShowsEveryExactDigitOfFloats) {
  Lcg next{4242};
  for (int i = 0; i < 20000; ++i) {
    float x = std::bit_cast<float>(next());
    if (i % 3 == 1) x = static_cast<float>(next() % 100000) / static_cast<float>(next() % 999 + 1);
    if (!std::isfinite(x)) continue;
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.119e", static_cast<double>(x));
    std::string expected(buf);
    size_t e = expected.find('e');
    std::string ours = lua_format_exponent(static_cast<double>(x), 119, false);
    size_t oe = ours.find('e');
    ASSERT_EQ(ours.substr(0, oe), expected.substr(0, e)) << std::bit_cast<uint32_t>(x);
    ASSERT_EQ(std::stoi(ours.substr(oe + 1)), std::stoi(expected.substr(e + 1)))
        << std::bit_cast<uint32_t>(x);
  }
}

TEST(LuaFormat, FixedFormRoundsExactTiesAndCarriesAwayFromZero) {
  struct Case {
    float x;
    int64_t precision;
    const char* text;
  };
  const Case cases[] = {
      {0.125f, 2, "0.13"},
      {-0.125f, 2, "-0.13"},
      {0.375f, 2, "0.38"},
      {1023.5f, 0, "1024"},
      {0.99999994f, 6, "1.000000"},
      {-999.99994f, 3, "-1000.000"},
      {std::ldexp(1.0f, -30), 30, "0.000000000931322574615478515625"},
      {std::ldexp(1.0f, -30), 12, "0.000000000931"},
      {std::ldexp(3.0f, -32), 33, "0.000000000698491930961608886718750"},
      {std::ldexp(3.0f, -32), 31, "0.0000000006984919309616088867188"},
      // Below about 5e-7 the digits come another way; ties round the same.
      {std::ldexp(1.0f, -45), 44, "0.00000000000002842170943040400743484497070313"},
      {-std::ldexp(1.0f, -45), 44, "-0.00000000000002842170943040400743484497070313"},
      {std::ldexp(1.0f, 100), 1, "1267650600228229401496703205376.0"},
      {std::ldexp(1.0f, -60), 18, "0.000000000000000001"},
      {-std::ldexp(1.0f, -63), 18, "-0.000000000000000000"},
      {std::ldexp(1.0f, -64), 18, "0.000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lua_format_fixed(static_cast<double>(c.x), c.precision), c.text) << c.text;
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
}  // namespace tarvo2::core::challenge::lua
