#include "lib/tarvo2-formats/src/processed/texture_object.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::processed {
namespace {

std::vector<std::uint8_t> texture_bytes(std::array<std::uint32_t, 6> words) {
  testing::BeBuffer out(kTextureObjectSize);
  for (std::size_t k = 0; k < words.size(); ++k) out.put_u32(28 + 4 * k, words[k]);
  return out.bytes();
}

TEST(TextureObject, DecodesTheFetchConstant) {
  // A tiled 256 x 128 cube map, DXT1 with 16-bit endian swap, 8 levels,
  // packed mips, base at 0x00123 pages and mips at 0x00456000.
  const std::uint32_t w0 = 0x80000000u | (0x5Au << 2);
  const std::uint32_t w1 = (0x123u << 12) | (1u << 6) | 0x12;
  const std::uint32_t w2 = 255u | (127u << 13);
  const std::uint32_t w3 = 0x1FFFu | 0xE000u;  // bits above 12 are not format bits
  const std::uint32_t w4 = 7u << 6;
  const std::uint32_t w5 = 0x00456000u | (3u << 9) | (1u << 11) | 0x1FF;
  const auto t = parse_texture_object(texture_bytes({w0, w1, w2, w3, w4, w5}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fetch_words, (std::array<std::uint32_t, 6>{w0, w1, w2, w3, w4, w5}));
  EXPECT_EQ(t->base_address, 0x123u);
  EXPECT_EQ(t->dimension, TextureDimension::Cube);
  EXPECT_EQ(t->width, 256u);
  EXPECT_EQ(t->height, 128u);
  EXPECT_EQ(t->depth, 1u);
  EXPECT_EQ(t->mip_count, 8u);
  EXPECT_EQ(t->surface_format, 0x52u | (1u << 8) | (0x5Au << 9) | (0x1FFFu << 17));
  EXPECT_EQ(t->mip_address, 0x00456000u);
  EXPECT_EQ(t->endianness, 1);
  EXPECT_TRUE(t->packed_mips);
}

TEST(TextureObject, SizesFollowTheDimension) {
  struct Case {
    std::uint32_t w1, w2, w5;
    TextureDimension dimension;
    std::uint32_t width, height, depth;
  };
  const Case cases[] = {
      {0, 0, 0, TextureDimension::OneD, 1, 1, 1},
      {0, 0xFFFFFFFF, 0, TextureDimension::OneD, 0x1000000, 1, 1},
      {0, 0xFFFFFFFF, 1u << 9, TextureDimension::TwoD, 8192, 8192, 1},
      {1u << 10, 0xFFFFFFFF, 1u << 9, TextureDimension::TwoDArray, 8192, 8192, 1},
      {0, 0xFFFFFFFF, 2u << 9, TextureDimension::ThreeD, 2048, 2048, 1024},
      {0, 3u | (5u << 11) | (7u << 22), 2u << 9, TextureDimension::ThreeD, 4, 6, 8},
  };
  for (const Case& c : cases) {
    const auto t = parse_texture_object(texture_bytes({0, c.w1, c.w2, 0, 0, c.w5}));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->dimension, c.dimension);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    EXPECT_EQ(t->depth, c.depth);
    EXPECT_EQ(t->surface_format, 0u);
    EXPECT_EQ(t->mip_count, 1u);
  }
}

TEST(TextureObject, NeedsTheWholeFetchConstant) {
  const auto bytes = texture_bytes({});
  EXPECT_TRUE(parse_texture_object(bytes));
  const auto t = parse_texture_object(std::span(bytes).first(51));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), (ProcessedDataError{ProcessedDataError::Truncated{0, 52, 51}}));
}

}  // namespace
}  // namespace tarvo2::formats::processed
