#include "lib/tarvo2-core/src/math/console_float.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lib/tarvo2-core/src/math/bits_for_test.hpp"

namespace tarvo2::core::math {
namespace {

using testing::bits;
using testing::from_bits;

constexpr float kInf = std::numeric_limits<float>::infinity();

struct UnaryCase {
  const char* name;
  float input;
  uint32_t expected;
};

void expect_rows(float (*f)(float), std::initializer_list<UnaryCase> cases) {
  for (const UnaryCase& c : cases) {
    EXPECT_EQ(bits(f(c.input)), c.expected) << c.name;
  }
}

TEST(ConsoleFloat, FlushTurnsOnlyDenormalsIntoZerosOfTheirSign) {
  expect_rows(flush_denormal, {
                                  {"positive denormal", 1e-40f, 0x00000000},
                                  {"negative denormal", -1e-40f, 0x80000000},
                                  {"largest denormal", from_bits(0x007fffff), 0x00000000},
                                  {"smallest normal", 1.17549435e-38f, 0x00800000},
                                  {"negative zero", -0.0f, 0x80000000},
                                  {"infinity", -kInf, 0xff800000},
                                  {"NaN payload", from_bits(0x7fc12345), 0x7fc12345},
                              });
}

TEST(ConsoleFloat, RoundsHalvesToEven) {
  expect_rows(native_round, {
                                {"0.5", 0.5f, bits(0.0f)},
                                {"1.5", 1.5f, bits(2.0f)},
                                {"-1.5", -1.5f, bits(-2.0f)},
                                {"2.5", 2.5f, bits(2.0f)},
                                {"3.5", 3.5f, bits(4.0f)},
                                {"-2.5", -2.5f, bits(-2.0f)},
                                {"-0.25 keeps its sign", -0.25f, 0x80000000},
                            });
}

TEST(ConsoleFloat, SquareRootOfZeroIsPositiveZeroDespiteTheInfiniteEstimate) {
  EXPECT_EQ(bits(native_sqrt_refined(0.0f, kInf)), 0x00000000u);
  EXPECT_EQ(bits(native_sqrt_refined(-0.0f, -kInf)), 0x00000000u);
  EXPECT_EQ(bits(native_sqrt_refined(4.0f, 0.5f)), bits(2.0f));
  EXPECT_TRUE(std::isnan(native_sqrt_refined(from_bits(0x7fc00001), 1.0f)));
}

TEST(ConsoleFloat, RefinementConvergesFromTheCorrectlyRoundedStart) {
  // A correctly rounded start is already a fixed point for these inputs.
  EXPECT_EQ(bits(native_reciprocal_refined(3.0f, native_reciprocal(3.0f))), bits(1.0f / 3.0f));
  EXPECT_EQ(bits(native_rsqrt_refined(4.0f, native_reciprocal_sqrt(4.0f))), bits(0.5f));
  // An estimate off by 2^-12 is pulled in by the two steps.
  EXPECT_EQ(bits(native_rsqrt_refined(4.0f, 0.5f * (1 + 0x1p-12f))), bits(0.5f));
  EXPECT_EQ(bits(native_reciprocal_refined(4.0f, 0.25f * (1 - 0x1p-12f))), bits(0.25f));
  EXPECT_EQ(bits(refine_rsqrt_once(0.5f, 4.0f)), bits(0.5f));
  // A zero divisor: the step multiplies infinity by zero.
  EXPECT_TRUE(std::isnan(native_reciprocal_refined(0.0f, kInf)));
}

TEST(ConsoleFloat, SineAndCosineFollowTheConsoleSeries) {
  expect_rows(native_sin, {
                              {"zero", 0.0f, 0x00000000},
                              {"one turn reduces exactly", 6.28318548f, 0x00000000},
                              {"pi runs unreduced", 3.14159274f, 0xb48bc409},
                              {"one", 1.0f, 0x3f576aa4},
                          });
  expect_rows(native_cos, {
                              {"zero", 0.0f, bits(1.0f)},
                              {"one", 1.0f, 0x3f0a5140},
                          });
  EXPECT_TRUE(std::isnan(native_sin(kInf)));
}

TEST(ConsoleFloat, FastSinCosSharesOneReduction) {
  const SinCos one = fast_sin_cos(1.0f);
  EXPECT_EQ(bits(one.sin), 0x3f576aa4u);
  EXPECT_EQ(bits(one.cos), 0x3f0a5140u);
  const SinCos zero = fast_sin_cos(0.0f);
  EXPECT_EQ(bits(zero.sin), 0x00000000u);
  EXPECT_EQ(bits(zero.cos), bits(1.0f));
}

TEST(ConsoleFloat, FastAcosEndsAreNotExact) {
  expect_rows(fast_acos, {
                             {"zero", 0.0f, bits(1.57079637f)},
                             {"half", 0.5f, bits(1.04719758f)},
                             {"one", 1.0f, 0x35000000},  // about 4.8e-07
                             {"minus one", -1.0f, bits(3.14159226f)},
                         });
  EXPECT_TRUE(std::isnan(fast_acos(1.00000012f)));
  EXPECT_TRUE(std::isnan(fast_acos(-2.0f)));
}

TEST(ConsoleFloat, AtanRatio) {
  struct Case {
    float a, b;
    uint32_t expected;
  };
  for (const Case& c : {
           Case{1.0f, 1.0f, bits(0.785398245f)},  // one ulp above pi/4
           Case{-3.0f, 1.0f, bits(-1.24904573f)},
           Case{0.0f, 1.0f, 0x00000000},
           Case{-0.0f, 1.0f, 0x00000000},  // +0 is added to the quotient
           Case{1e-5f, 1.0f, bits(1e-5f)},  // below 2^-12: the ratio itself
           Case{1e38f, 1e-1f, bits(1.57079637f)},
           Case{-1e38f, 1e-1f, bits(-1.57079637f)},
       }) {
    const AtanRatio r = native_atan_ratio(c.a, c.b);
    EXPECT_EQ(bits(r.angle), c.expected) << c.a << "/" << c.b;
    EXPECT_EQ(bits(r.numerator), bits(c.a));
    EXPECT_EQ(bits(r.denominator), bits(c.b));
  }
  EXPECT_TRUE(std::isnan(native_atan_ratio(1.0f, 0.0f).angle));
}

TEST(ConsoleFloat, SignLaneOperationsTouchOnlySignBits) {
  const FloatPair n = native_negate2({0.0f, from_bits(0x7fc00005)});
  EXPECT_EQ(bits(n[0]), 0x80000000u);
  EXPECT_EQ(bits(n[1]), 0xffc00005u);
  const FloatPair a = native_abs2({-0.0f, from_bits(0xffc00005)});
  EXPECT_EQ(bits(a[0]), 0x00000000u);
  EXPECT_EQ(bits(a[1]), 0x7fc00005u);
}

TEST(ConsoleFloat, SelectBySignAndLessHandleZeroAndNaN) {
  const float nan = from_bits(0x7fc00000);
  EXPECT_EQ(select_by_sign(-0.0f, 1.0f, 2.0f), 1.0f);
  EXPECT_EQ(select_by_sign(-1e-40f, 1.0f, 2.0f), 2.0f);
  EXPECT_EQ(select_by_sign(nan, 1.0f, 2.0f), 2.0f);
  EXPECT_TRUE(float_less(-0.5f, 0.0f));
  EXPECT_FALSE(float_less(nan, 1.0f));
  EXPECT_FALSE(float_less(1.0f, nan));
}

}  // namespace
}  // namespace tarvo2::core::math
