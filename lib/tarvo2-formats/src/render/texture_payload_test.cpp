#include "lib/tarvo2-formats/src/render/texture_payload.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/texture_writer.hpp"

namespace tarvo2::formats::render {
namespace {

using E = MaterialObjectError;
using testing::TextureFixtureSpec;

std::uint32_t full_chain(std::uint32_t w, std::uint32_t h) {
  std::uint32_t levels = 1;
  while ((std::max(w, h) >> levels) != 0) ++levels;
  return levels;
}

std::string label_of(std::uint32_t format, std::uint32_t w, std::uint32_t h, bool packed) {
  return std::to_string(format) + " " + std::to_string(w) + "x" + std::to_string(h) +
         (packed ? " packed" : "");
}

void expect_matches_fixture(const TextureFixtureSpec& spec, const std::string& label) {
  const testing::TextureFixture fixture = testing::tiled_texture(spec);
  const auto decoded = decode_texture_payload(fixture.header, fixture.payload);
  ASSERT_TRUE(decoded) << label << ": " << decoded.error().message();
  ASSERT_EQ(decoded->size(), fixture.surfaces.size()) << label;
  const std::uint32_t bytes = texture_block(spec.format)->bytes;
  for (std::size_t i = 0; i < decoded->size(); ++i) {
    const TextureSubresource& got = (*decoded)[i];
    const testing::ExpectedSurface& want = fixture.surfaces[i];
    const std::string where = label + " level " + std::to_string(want.level) + " face " +
                              std::to_string(want.face);
    EXPECT_EQ(got.level, want.level) << where;
    EXPECT_EQ(got.face, want.face) << where;
    EXPECT_EQ(got.width, want.width) << where;
    EXPECT_EQ(got.height, want.height) << where;
    EXPECT_EQ(got.blocks_across, want.blocks_across) << where;
    EXPECT_EQ(got.blocks_down, want.blocks_down) << where;
    EXPECT_EQ(got.bytes_per_block, bytes) << where;
    EXPECT_EQ(got.row_pitch, want.blocks_across * bytes) << where;
    EXPECT_TRUE(got.data == want.data) << where;
  }
}

// Every tiled format against the texel-by-texel reference, over sizes below
// one tile, of exactly one tile, of several tiles, non-square and odd, down to
// the 1 x 1 levels, with and without a mip tail, in every endian mode.
TEST(TexturePayload, UntilesEveryFormatAndSizeClassLikeTheReference) {
  const std::uint32_t formats[] = {kFormat8888, kFormat565, kFormatDxt1, kFormatDxt5};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1}, {3, 5}, {16, 16}, {32, 32}, {64, 16}, {16, 128}, {100, 60}, {256, 256}, {130, 33}};
  const std::uint8_t endians[] = {kEndianNone, kEndian8In16, kEndian8In32, kEndian16In32};
  int variant = 0;
  for (const std::uint32_t format : formats) {
    for (const auto& [w, h] : sizes) {
      for (const bool packed : {false, true}) {
        TextureFixtureSpec spec;
        spec.width = w;
        spec.height = h;
        spec.format = format;
        spec.mip_count = full_chain(w, h);
        spec.packed_mips = packed;
        spec.endian = endians[variant++ % 4];
        spec.mip_gap = packed ? 0 : 4096;
        expect_matches_fixture(spec, label_of(format, w, h, packed));
      }
    }
  }
}

TEST(TexturePayload, CubeMapsGiveSixFacesPerLevelInOrder) {
  for (const bool packed : {false, true}) {
    TextureFixtureSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.format = kFormatDxt1;
    spec.mip_count = 7;
    spec.cube = true;
    spec.packed_mips = packed;
    spec.endian = kEndian8In16;
    expect_matches_fixture(spec, packed ? "packed cube" : "cube");
    const auto fixture = testing::tiled_texture(spec);
    const auto decoded = decode_texture_payload(fixture.header, fixture.payload);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 42u);
    for (std::size_t i = 0; i < decoded->size(); ++i) {
      EXPECT_EQ((*decoded)[i].level, i / 6);
      EXPECT_EQ((*decoded)[i].face, i % 6);
    }
  }
}

// A payload of zeros with one marked block, to find where a level is read.
struct Marked {
  TextureHeader header;
  std::vector<std::uint8_t> payload;
};

Marked marked(std::uint32_t size, std::uint32_t levels, bool packed, std::uint32_t mark_at) {
  Marked m;
  m.header.width = size;
  m.header.height = size;
  m.header.mip_count = levels;
  m.header.format = kFormatDxt1;
  m.header.packed_mips = packed;
  m.header.mip_offset = 0x10000;
  m.payload.assign(0x20000, 0);
  for (std::uint32_t b = 0; b < 8; ++b) m.payload.at(mark_at + b) = static_cast<std::uint8_t>(0xA0 + b);
  return m;
}

bool starts_with_mark(const TextureSubresource& s) {
  for (std::uint32_t b = 0; b < 8; ++b) {
    if (s.data[b] != 0xA0 + b) return false;
  }
  return true;
}

TEST(TexturePayload, LevelsSitAtTheirFixedOffsets) {
  // 256 x 256 DXT1: level 1 (32 x 32 blocks, 8192 bytes) at the mip offset,
  // level 2 right after it.
  {
    const Marked m = marked(256, 9, false, 0x10000 + 8192);
    const auto decoded = decode_texture_payload(m.header, m.payload);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_EQ(decoded->size(), 9u);
    EXPECT_TRUE(starts_with_mark((*decoded)[2]));
    EXPECT_FALSE(starts_with_mark((*decoded)[1]));
  }
  // Packed: the tail starts at level 4, after levels 1 to 3 (8192 bytes
  // each); level 4 lies 16 texels (4 blocks, 256 tiled bytes) across.
  {
    const Marked m = marked(256, 9, true, 0x10000 + 3 * 8192 + 256);
    const auto decoded = decode_texture_payload(m.header, m.payload);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_EQ(decoded->size(), 9u);
    EXPECT_TRUE(starts_with_mark((*decoded)[4]));
    EXPECT_EQ((*decoded)[4].width, 16u);
  }
  // 16 x 16 packed: the tail is level 0 itself, read from offset 0, not
  // from the mip offset.
  {
    const Marked m = marked(16, 5, true, 256);
    const auto decoded = decode_texture_payload(m.header, m.payload);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_EQ(decoded->size(), 5u);
    EXPECT_TRUE(starts_with_mark((*decoded)[0]));
  }
}

TEST(TexturePayload, PackedMipOffsetsFollowTheTailShape) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  struct Case {
    std::uint32_t w, h, block, tail, level;
    P texels;
  };
  const Case cases[] = {
      {16, 16, 1, 0, 0, {16, 0}},  {16, 16, 1, 0, 1, {8, 0}},  {16, 16, 1, 0, 2, {4, 0}},
      {16, 16, 1, 0, 3, {0, 8}},   {16, 16, 1, 0, 5, {0, 2}},  {64, 16, 1, 0, 1, {0, 8}},
      {64, 16, 1, 0, 3, {8, 0}},   {256, 256, 4, 4, 4, {16, 0}}, {256, 256, 4, 4, 7, {0, 8}},
      {16, 16, 1, 0, 40, {0, 0}},
  };
  for (const Case& c : cases) {
    const auto at = packed_mip_offset(c.w, c.h, c.block, c.block, c.tail, c.level);
    ASSERT_TRUE(at);
    EXPECT_EQ(*at, (P{c.texels.first / c.block, c.texels.second / c.block}))
        << c.w << "x" << c.h << " level " << c.level;
  }
  const auto before_tail = packed_mip_offset(256, 256, 4, 4, 4, 3);
  ASSERT_FALSE(before_tail);
  EXPECT_EQ(before_tail.error(), E{E::IntegerOverflow{}});
}

TEST(TexturePayload, LinearTexturesCopyRowsAtTheFetchPitch) {
  TextureHeader h;
  h.width = 8;
  h.height = 8;
  h.format = kFormatDxt5Linear;
  h.endian = kEndian8In32;
  h.fetch_words[0] = 1u << 22;  // pitch 32 texels: 128 bytes between block rows
  std::vector<std::uint8_t> payload(128 + 32);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  const auto decoded = decode_texture_payload(h, payload);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded->size(), 1u);
  const TextureSubresource& s = (*decoded)[0];
  EXPECT_EQ(s.row_pitch, 32u);
  EXPECT_EQ(s.blocks_down, 2u);
  EXPECT_EQ(s.bytes_per_block, 16u);
  ASSERT_EQ(s.data.size(), 64u);
  EXPECT_EQ((std::vector<std::uint8_t>(s.data.begin(), s.data.begin() + 4)),
            (std::vector<std::uint8_t>{3, 2, 1, 0}));
  EXPECT_EQ((std::vector<std::uint8_t>(s.data.begin() + 32, s.data.begin() + 36)),
            (std::vector<std::uint8_t>{131, 130, 129, 128}));

  payload.pop_back();
  const auto short_payload = decode_texture_payload(h, payload);
  ASSERT_FALSE(short_payload);
  EXPECT_EQ(short_payload.error(), (E{E::TexturePayloadTooSmall{128, 32, 159}}));
}

TEST(TexturePayload, RejectsUnsupportedLayouts) {
  TextureHeader tiled;
  tiled.width = 16;
  tiled.height = 16;
  tiled.format = kFormat8888;
  TextureHeader linear = tiled;
  linear.format = kFormatDxt5Linear;
  linear.fetch_words[0] = 1u << 22;
  const std::vector<std::uint8_t> payload(0x10000);
  struct Case {
    const char* name;
    TextureHeader header;
    E expected;
  };
  auto with = [](TextureHeader h, auto change) {
    change(h);
    return h;
  };
  const Case cases[] = {
      {"volume", with(tiled, [](auto& h) { h.texture_type = TextureType::ThreeDimensional; }),
       {E::UnsupportedTextureType{4}}},
      {"array", with(tiled, [](auto& h) { h.texture_type = TextureType::TwoDimensionalArray; }),
       {E::UnsupportedTextureType{2}}},
      {"unknown cube format",
       with(tiled, [](auto& h) { h.texture_type = TextureType::Cube; h.format = 0x18280086; }),
       {E::UnsupportedTextureFormat{0x18280086}}},
      {"linear pitch below width", with(linear, [](auto& h) { h.width = 33; }),
       {E::UnsupportedLinearTextureLayout{}}},
      {"linear with two levels", with(linear, [](auto& h) { h.mip_count = 2; }),
       {E::UnsupportedLinearTextureLayout{}}},
      {"linear cube", with(linear, [](auto& h) { h.texture_type = TextureType::Cube; }),
       {E::UnsupportedLinearTextureLayout{}}},
      {"linear stacked", with(linear, [](auto& h) { h.fetch_words[1] = 1u << 10; }),
       {E::UnsupportedLinearTextureLayout{}}},
      {"linear word 3 bit 31", with(linear, [](auto& h) { h.fetch_words[3] = 1u << 31; }),
       {E::UnsupportedLinearTextureLayout{}}},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_texture_payload(c.header, payload);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.expected) << c.name << ": " << decoded.error().message();
  }
}

// Sizes come from the header; a header that promises more than the payload
// holds, or sizes that pass 32 bits, fail before anything is allocated.
TEST(TexturePayload, RejectsSizesThePayloadCannotHold) {
  TextureFixtureSpec spec;
  spec.width = 64;
  spec.height = 64;
  spec.format = kFormat8888;
  testing::TextureFixture fixture = testing::tiled_texture(spec);
  // The block with the highest tiled offset is the last one written; the
  // fixture's payload ends right after it, rounded to 4 KiB.
  std::uint64_t last = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) last = std::max(last, testing::reference_tiled_offset(x, y, 64, 4));
  }
  fixture.payload.resize(last + 4 - 1);
  const auto short_payload = decode_texture_payload(fixture.header, fixture.payload);
  ASSERT_FALSE(short_payload);
  EXPECT_EQ(short_payload.error(), (E{E::TexturePayloadTooSmall{last, 4, last + 3}}));

  struct Case {
    const char* name;
    std::uint32_t width, height, mip_count, mip_offset;
    E expected;
  };
  const Case cases[] = {
      {"huge level 0", 8192, 8192, 1, 0, {E::TexturePayloadTooSmall{4096, 4, 4096}}},
      {"level 1 past the payload", 32, 32, 2, 0x10000, {E::TexturePayloadTooSmall{0x10000, 4096, 4096}}},
      {"face size past 32 bits", 0xFFFFFFFF, 0xFFFFFFFF, 1, 0, {E::IntegerOverflow{}}},
      {"level offset near 32 bits", 32, 32, 3, 0xFFFFF000, {E::TexturePayloadTooSmall{0xFFFFF000, 4096, 4096}}},
      {"more levels than 32 bits can halve", 64, 64, 33, 0, {E::IntegerOverflow{}}},
  };
  const std::vector<std::uint8_t> page(4096, 0x55);
  for (const Case& c : cases) {
    TextureHeader h;
    h.width = c.width;
    h.height = c.height;
    h.mip_count = c.mip_count;
    h.mip_offset = c.mip_offset;
    h.format = kFormat8888;
    const auto decoded = decode_texture_payload(h, page);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error(), c.expected) << c.name << ": " << decoded.error().message();
  }
}

TEST(TexturePayload, EndianModesSwapWholeUnitsOnly) {
  const std::pair<std::uint8_t, std::vector<std::uint8_t>> cases[] = {
      {kEndianNone, {1, 2, 3, 4, 5}},
      {kEndian8In16, {2, 1, 4, 3, 5}},
      {kEndian8In32, {4, 3, 2, 1, 5}},
      {kEndian16In32, {3, 4, 1, 2, 5}},
  };
  for (const auto& [mode, want] : cases) {
    std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    swap_texture_endian(bytes, mode);
    EXPECT_EQ(bytes, want) << int{mode};
  }
}

TEST(TexturePayload, HeaderFromATextureObject) {
  processed::TextureObject object;
  object.dimension = processed::TextureDimension::Cube;
  object.width = 64;
  object.height = 32;
  object.mip_count = 7;
  object.surface_format = kFormatDxt1;
  object.base_address = 0x12;
  object.mip_address = 0x12000 + 0x8000;
  object.endianness = 1;
  object.packed_mips = true;
  object.fetch_words = {1, 2, 3, 4, 5, 6};
  const TextureHeader h = texture_header(object);
  EXPECT_EQ(h.texture_type, TextureType::Cube);
  EXPECT_EQ(h.mip_offset, 0x8000u);
  EXPECT_EQ(h.format, kFormatDxt1);
  EXPECT_EQ(h.fetch_words, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(h.packed_mips);
  EXPECT_EQ(h.endian, 1);
}

}  // namespace
}  // namespace tarvo2::formats::render
