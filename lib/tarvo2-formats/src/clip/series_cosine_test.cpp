#include "lib/tarvo2-formats/src/clip/series_cosine.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace tarvo2::formats::clip {
namespace {

// Bit patterns of both evaluation orders; the inputs include ones where the
// orders round differently, so swapping them fails here.
TEST(SeriesCosine, BothOrdersGiveTheirOwnBits) {
  struct Case {
    float x;
    std::uint32_t nested;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {0.0f, 0x3F800000, 0x3F800000},          {0x1.78fdbap+2f, 0x3F6C835D, 0x3F6C835E},
      {0x1.1abe4cp+3f, 0xBF54DB32, 0xBF54DB30}, {0x1.1abe4cp+4f, 0x3EC3EF15, 0x3EC3EF16},
      {-40.0f, 0xBF2ABC66, 0xBF2ABC67},         {100.5f, 0x3F7FE094, 0x3F7FE094},
      {1e6f, 0x3F6D3904, 0x3F6D3904},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(series_cosine_nested(c.x)), c.nested) << c.x;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(series_cosine(c.x)), c.sum) << c.x;
  }
}

// A fingerprint of every 1/128 step over [-64, 64), so a change of one bit
// anywhere in the range shows.
TEST(SeriesCosine, FingerprintOverAWideRange) {
  std::uint32_t nested = 2166136261u;
  std::uint32_t sum = 2166136261u;
  for (int i = -64 * 128; i < 64 * 128; ++i) {
    const float x = static_cast<float>(i) * 0.0078125f;
    nested = (nested ^ std::bit_cast<std::uint32_t>(series_cosine_nested(x))) * 16777619u;
    sum = (sum ^ std::bit_cast<std::uint32_t>(series_cosine(x))) * 16777619u;
  }
  EXPECT_EQ(nested, 0x9D3BA224u);
  EXPECT_EQ(sum, 0x39735D95u);
}

}  // namespace
}  // namespace tarvo2::formats::clip