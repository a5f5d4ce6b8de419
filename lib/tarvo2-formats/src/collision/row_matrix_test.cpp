#include "lib/tarvo2-formats/src/collision/row_matrix.hpp"

#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

namespace tarvo2::formats::collision {
namespace {

std::array<std::uint32_t, 3> bits(const Vec3f& v) {
  return {std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
          std::bit_cast<std::uint32_t>(v[2])};
}

TEST(RowMatrix, SumsRoundedProductsLeftToRightFromNegativeZero) {
  const RowMatrix3 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Vec3f v = {1.5f, -2.25f, 1e-3f};
  EXPECT_EQ(bits(mat3_mul_vec3(identity, v)), bits(v));
  EXPECT_EQ(bits(mat3_mul_vec3(identity, {-0.0f, -0.0f, -0.0f})), bits({-0.0f, -0.0f, -0.0f}));

  // (1e30 + 1) rounds back to 1e30, so left-to-right addition gives 0.
  const RowMatrix3 cancelling = {{{1e30f, 1.0f, -1e30f}, {0, 0, 0}, {0, 0, 0}}};
  const Vec3f out = mat3_mul_vec3(cancelling, {1.0f, 1.0f, 1.0f});
  EXPECT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(0.0f));

  // A product that a fused multiply-add would keep exact: 0.1f * 3 rounds.
  const RowMatrix3 tenth = {{{0.1f, -0.3f, 0}, {0, 0, 0}, {0, 0, 0}}};
  const float p = 0.1f * 3.0f;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(mat3_mul_vec3(tenth, {3.0f, 1.0f, 0.0f})[0]),
            std::bit_cast<std::uint32_t>(p + -0.3f));
}

}  // namespace
}  // namespace tarvo2::formats::collision