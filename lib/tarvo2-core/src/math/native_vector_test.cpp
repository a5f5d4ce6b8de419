#include "lib/tarvo2-core/src/math/native_vector.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-core/src/math/bits_for_test.hpp"

namespace tarvo2::core::math {
namespace {

using testing::bits;

void expect_lanes(const Vector4& v, float x, float y, float z, float w) {
  EXPECT_EQ(bits(v.x), bits(x));
  EXPECT_EQ(bits(v.y), bits(y));
  EXPECT_EQ(bits(v.z), bits(z));
  EXPECT_EQ(bits(v.w), bits(w));
}

void expect_native(const NativeVector& v, uint32_t w_present, float w, float x, float y, float z) {
  EXPECT_EQ(v.w_present, w_present);
  EXPECT_EQ(bits(v.w), bits(w));
  EXPECT_EQ(bits(v.x), bits(x));
  EXPECT_EQ(bits(v.y), bits(y));
  EXPECT_EQ(bits(v.z), bits(z));
}

TEST(NativeVector, ConversionsTreatAnAbsentWAsZero) {
  expect_lanes(native_vector_to_vec4({0, 7.0f, 1.0f, 2.0f, 3.0f}), 1.0f, 2.0f, 3.0f, 0.0f);
  expect_native(native_vector_from_vec4({1.0f, 2.0f, 3.0f, 4.0f}), 1, 4.0f, 1.0f, 2.0f, 3.0f);
}

TEST(NativeVector, LaneOperationsKeepWOnlyWhenBothHaveIt) {
  const NativeVector with_w{1, 1.0f, 1.0f, 2.0f, 3.0f};
  const NativeVector without_w{0, 5.0f, 4.0f, 5.0f, 6.0f};
  EXPECT_EQ(native_vector_add(with_w, without_w).w_present, 0u);
  EXPECT_EQ(native_vector_sub(with_w, with_w).w_present, 1u);
  EXPECT_EQ(native_vector_mul_add(with_w, without_w, 2.0f).w_present, 0u);
  expect_native(native_vector_mul_add(with_w, with_w, 0.5f), 1, 1.5f, 1.5f, 3.0f, 4.5f);
  EXPECT_EQ(native_vector_scale(without_w, 2.0f).w_present, 0u);
  EXPECT_EQ(bits(native_vector_l1_norm({0, 0.0f, -1.0f, 2.0f, -3.0f})), bits(6.0f));
}

TEST(NativeVector, DotFlushesComponentsAndTheSum) {
  // The product 1e-40 is denormal; the flushed sum is +0.
  EXPECT_EQ(bits(native_dot3({1e-20f, 0, 0, 0}, {1e-20f, 0, 0, 0})), 0x00000000u);
  // A denormal component counts as a zero of its sign.
  EXPECT_EQ(bits(native_dot3({-1e-40f, 0, 0, 0}, {1.0f, 0, 0, 0})), 0x00000000u);
  EXPECT_EQ(bits(native_dot3({-1e-40f, 0, 0, 9.0f}, {1e-40f, -0.0f, -0.0f, 9.0f})), 0x80000000u);
  // (x + y) + z in that order: 1e8 + 1 loses the 1 before -1e8 is added.
  EXPECT_EQ(bits(native_dot3({1e8f, 1.0f, -1e8f, 0}, {1.0f, 1.0f, 1.0f, 0})), bits(0.0f));
  EXPECT_EQ(bits(native_vector_dot({0, 0, 1, 2, 3}, {0, 0, 4, 5, 6})), bits(32.0f));
}

TEST(NativeVector, LengthIsRefinedAndZeroForZero) {
  EXPECT_EQ(bits(native_length3({0, 0, 3.0f, 4.0f, 0.0f})), bits(5.0f));
  EXPECT_EQ(bits(native_length3({0, 0, 0.0f, -0.0f, 1e-40f})), 0x00000000u);
  EXPECT_EQ(bits(native_length3_vec4({0.0f, 0.0f, -2.0f, 100.0f})), bits(2.0f));
}

TEST(NativeVector, NormalisationFallsBackAtOrBelowTheThreshold) {
  const Vector4 fallback{9.0f, 8.0f, 7.0f, 6.0f};
  // s = 1e-14 is below 1e-12.
  expect_lanes(native_normalize3_or({1e-7f, 0, 0, 0}, fallback), 9.0f, 8.0f, 7.0f, 6.0f);
  const Vector4 small = native_normalize3_or({2e-6f, 0, 0, 3e-6f}, fallback);
  EXPECT_NEAR(small.x, 1.0f, 1e-6f);
  EXPECT_NEAR(small.w, 1.5f, 1e-6f);  // w is scaled as well
  // The unflushed denormal is scaled by the factor of the other components.
  const Vector4 denormal = native_normalize3_or({2.0f, 1e-40f, 0, 0}, fallback);
  EXPECT_EQ(bits(denormal.x), bits(1.0f));
  EXPECT_EQ(bits(denormal.y), bits(1e-40f * 0.5f));

  expect_native(native_vector_normalize_or({0, 5.0f, 0, 0, 0}, fallback), 1, 6.0f, 9.0f, 8.0f,
                7.0f);
  const NativeVector keep{0, 1.0f, 2.0f, 3.0f, 4.0f};
  expect_native(normalize_native_vector_or({0, 0, 0, 0, 0}, keep), 0, 1.0f, 2.0f, 3.0f, 4.0f);
  expect_native(native_vector_normalize_or_zero({0, 3.0f, 0, 0, 0}), 1, 0.0f, 0.0f, 0.0f, 0.0f);
  expect_native(native_vector_normalize_or_zero({0, 3.0f, 0, 0, 4.0f}), 0, 0.75f, 0.0f, 0.0f, 1.0f);
}

TEST(NativeVector, NormalizeWithoutThresholdGivesNaNForZero) {
  const Vector4 n = native_normalize3_result({0, 0, 0, 0});
  EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z) && std::isnan(n.w));
  expect_lanes(native_normalize3_result({0, 0, 2.0f, 2.0f}), 0.0f, 0.0f, 1.0f, 1.0f);
}

TEST(NativeVector, CrossProductIsFused) {
  expect_lanes(native_cross3({1, 0, 0, 0}, {0, 1, 0, 0}), 0.0f, 0.0f, 1.0f, 0.0f);
  // The fourth lane is the negated rounding error of w*w.
  const float w = 1.0f + 0x1p-12f;
  const Vector4 c = native_cross3({0, 0, 0, w}, {0, 0, 0, w});
  EXPECT_EQ(bits(c.w), bits(-0x1p-24f));
  const NativeVector n = native_vector_cross({1, 2.0f, 0, 1, 0}, {0, 2.0f, 0, 0, 1});
  expect_native(n, 0, 0.0f, 1.0f, 0.0f, 0.0f);
  const Vec3 v = vec3_cross({0, 0, 1}, {1, 0, 0});
  EXPECT_EQ(bits(v.y), bits(1.0f));
}

TEST(NativeVector, ClampLength) {
  const auto negative = native_vector_clamp_length({1, 0, 1, 0, 0}, -1.0f);
  ASSERT_FALSE(negative.ok());
  EXPECT_EQ(negative.error().kind, NativeVectorErrorKind::kNegativeMaximum);
  EXPECT_EQ(negative.error().bits, bits(-1.0f));

  // -0 is not negative: the vector is scaled to zero lanes.
  const auto zero = native_vector_clamp_length({1, 2.0f, 3.0f, 4.0f, 0}, -0.0f);
  ASSERT_TRUE(zero.ok());
  expect_native(*zero, 1, -0.0f, -0.0f, -0.0f, -0.0f);

  const auto longer = native_vector_clamp_length({0, 10.0f, 6.0f, 8.0f, 0}, 5.0f);
  ASSERT_TRUE(longer.ok());
  expect_native(*longer, 0, 5.0f, 3.0f, 4.0f, 0.0f);

  // Shorter than 2^-16: unchanged.
  const NativeVector tiny{1, 7.0f, 1e-5f, 0, 0};
  expect_native(*native_vector_clamp_length(tiny, 1.0f), 1, 7.0f, 1e-5f, 0.0f, 0.0f);
}

TEST(NativeVector, ClampLengthLimits) {
  struct Case {
    float x, y, z, maximum;
    float ex, ey, ez;
  };
  const Case cases[] = {
      {3, 4, 0, 10, 3, 4, 0},         // shorter than the maximum
      {3, 4, 0, 2.5f, 1.5f, 2, 0},    // scaled down
      {0.6f, 0, 0.8f, 0, 0, 0, 0},    // a zero maximum zeroes any real length
      {1e-6f, 0, 0, 0, 1e-6f, 0, 0},  // shorter than 2^-16: unchanged
  };
  for (const Case& c : cases) {
    const auto r = native_vector_clamp_length({0, 0, c.x, c.y, c.z}, c.maximum);
    ASSERT_TRUE(r.ok());
    EXPECT_FLOAT_EQ(r->x, c.ex) << c.x << " max " << c.maximum;
    EXPECT_FLOAT_EQ(r->y, c.ey);
    EXPECT_FLOAT_EQ(r->z, c.ez);
  }
  // Denormal components count as zero for the length but are scaled as
  // they are; a NaN maximum is not negative and is taken as the limit.
  const auto denormal = native_vector_clamp_length({0, 0, 2.0f, 1e-40f, 0}, 1.0f);
  EXPECT_EQ(bits(denormal->x), bits(1.0f));
  EXPECT_EQ(bits(denormal->y), bits(5e-41f));
  EXPECT_TRUE(std::isnan(native_vector_clamp_length({0, 0, 2.0f, 0, 0}, NAN)->x));
}

TEST(NativeVector, AngleBetweenNeedsBothLengthsAboveTheThreshold) {
  // Squared length 1e-4 exactly: none.
  const float edge = 0.00999999977648258f;
  ASSERT_EQ(bits(edge * edge), bits(9.99999975e-05f));
  EXPECT_FALSE(native_angle_between({edge, 0, 0, 0}, {1, 0, 0, 0}).has_value());
  EXPECT_EQ(bits(native_angle_around_axis({edge, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0})), 0u);

  const auto right = native_angle_between({2, 0, 0, 4}, {0, 3, 0, 0});
  ASSERT_TRUE(right.has_value());
  expect_lanes(right->unit_a, 1.0f, 0.0f, 0.0f, 2.0f);
  EXPECT_EQ(bits(right->angle), bits(1.57079637f));
}

TEST(NativeVector, AngleAroundAxisCoversTheFullTurn) {
  const Vector4 x{1, 0, 0, 0};
  const Vector4 y{0, 1, 0, 0};
  const Vector4 up{0, 0, 1, 0};
  EXPECT_EQ(bits(native_angle_around_axis(x, y, up)), bits(1.57079637f));
  EXPECT_EQ(bits(native_angle_around_axis(y, x, up)), bits(6.28318548f - 1.57079637f));
}

TEST(NativeVector, PlanarDistanceIgnoresHeight) {
  EXPECT_EQ(bits(planar_distance_sq_minus_radius_sq({3, 100, 4, 0}, {0, -5, 0, 0}, 2.0f)),
            bits(21.0f));
  EXPECT_EQ(bits(planar_distance_sq_minus_radius_sq({1e-40f, 0, 0, 0}, {0, 0, 0, 0}, 0.0f)),
            bits(0.0f));
}

}  // namespace
}  // namespace tarvo2::core::math
