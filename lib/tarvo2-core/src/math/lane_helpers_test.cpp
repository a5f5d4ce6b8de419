#include "lib/tarvo2-core/src/math/lane_helpers.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "lib/tarvo2-core/src/math/bits_for_test.hpp"

namespace tarvo2::core::math {
namespace {

using testing::bits;
using testing::from_bits;

TEST(LaneHelpers, PairRoundTouchesLaneZeroOnly) {
  const FloatPair a = native_round(FloatPair{2.5f, from_bits(0x7fc00042)});
  EXPECT_EQ(bits(a[0]), bits(2.0f));
  EXPECT_EQ(bits(a[1]), 0x7fc00042u);
  EXPECT_EQ(bits(native_round(FloatPair{3.5f, -0.0f})[0]), bits(4.0f));
  EXPECT_EQ(bits(native_round(FloatPair{3.5f, -0.0f})[1]), 0x80000000u);
}

TEST(LaneHelpers, ReciprocalSqrtIsPlainIeee) {
  const Vector4 r = lane_reciprocal_sqrt({4.0f, 0.0f, -1.0f, 1e-40f});
  EXPECT_EQ(bits(r.x), bits(0.5f));
  EXPECT_EQ(bits(r.y), bits(std::numeric_limits<float>::infinity()));
  EXPECT_TRUE(std::isnan(r.z));
  // No flushing: a denormal lane has a finite reciprocal root.
  EXPECT_TRUE(std::isfinite(r.w));
}

TEST(LaneHelpers, SquaredLengthAccumulatesFromW) {
  const Vector4 s = lane_squared_length({1, 2, 2, 4});
  EXPECT_EQ(bits(s.x), bits(25.0f));
  EXPECT_EQ(bits(s.w), bits(25.0f));
  // w*w first, fused onwards: x*x's low bits survive where a left-to-right
  // sum of rounded products would lose them.
  const float x = 1.0f + 0x1p-12f;
  const Vector4 f = lane_squared_length({x, 0, 0, 1e-8f});
  EXPECT_EQ(bits(f.x), bits(std::fma(x, x, 1e-8f * 1e-8f)));
  EXPECT_NE(bits(f.x), bits(x * x + 1e-8f * 1e-8f));
}

}  // namespace
}  // namespace tarvo2::core::math
