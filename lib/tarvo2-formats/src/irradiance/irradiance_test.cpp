#include "lib/tarvo2-formats/src/irradiance/irradiance.hpp"

#include <bit>

#include <gtest/gtest.h>

namespace tarvo2::formats::irradiance {
namespace {

std::vector<std::uint8_t> probes(std::uint32_t count, std::uint32_t offset, std::size_t size) {
  std::vector<std::uint8_t> b(size);
  b[3] = static_cast<std::uint8_t>(count);
  b[7] = static_cast<std::uint8_t>(offset);
  if (offset >= 8 && size >= offset + 4) {
    b[offset] = 0x3F;
    b[offset + 1] = 0x80;
  }
  return b;
}

TEST(Irradiance, ReadsProbesAndChecksTheHeader) {
  const auto one = parse_irradiance(probes(1, 8, 168));
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(std::bit_cast<float>((*one)[0][0]), 1.0f);
  EXPECT_TRUE(parse_irradiance(probes(0, 2, 8))->empty());
  EXPECT_EQ(parse_irradiance(probes(1, 8, 167)).error(), IrradianceError::kArrayTruncated);
  EXPECT_EQ(parse_irradiance(probes(1, 4, 400)).error(), IrradianceError::kInvalidArrayPointer);
  EXPECT_EQ(parse_irradiance(std::vector<std::uint8_t>(7)).error(),
            IrradianceError::kHeaderTruncated);
  EXPECT_EQ(message(IrradianceError::kInvalidArrayPointer),
            "irradiance nonempty array has invalid pointer");
  EXPECT_TRUE(convert_irradiance_records({}).empty());
}

}  // namespace
}  // namespace tarvo2::formats::irradiance
