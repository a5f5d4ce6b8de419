#include "lib/tarvo2-net/src/codec/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tarvo2::net::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Varint, KnownBytes) {
  const struct {
    std::uint64_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {16383, {0xFF, 0x7F}},
      {16384, {0x80, 0x80, 0x01}},
      {std::numeric_limits<std::uint64_t>::max(),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    ByteBuffer out;
    write_varint(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

TEST(Varint, SignedKnownBytes) {
  const struct {
    std::int32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {-1, {0x01}},
      {1, {0x02}},
      {-2, {0x03}},
      {std::numeric_limits<std::int32_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {std::numeric_limits<std::int32_t>::max(), {0xFE, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) {
    ByteBuffer out;
    write_signed_varint(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

TEST(Varint, FixedFieldsAreLittleEndian) {
  ByteBuffer out = new_byte_writer(16);
  write_u8(out, 0x01);
  write_u16(out, 0x0302);
  write_u32(out, 0x07060504);
  write_f32(out, 1.0f);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5, 6, 7, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(ReadVarintLength, AcceptsAndReportsErrors) {
  const Bytes max_bit63 = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F};
  const struct {
    Bytes input;
    std::uint64_t maximum;
    std::uint64_t value;  // when error is empty
    std::string_view error;
    std::size_t position_after;
  } cases[] = {
      {{0x00}, 10, 0, "", 1},
      {{0x03, 'a', 'b', 'c'}, 10, 3, "", 1},
      {{0xE9, 0x07}, 1000, 0, "length out of range", 2},  // 1001 above maximum
      {{0x05, 1, 2, 3, 4}, 1000, 0, "length out of range", 1},
      {{}, 10, 0, "truncated", 0},
      {{0x80}, 10, 0, "truncated", 1},
      {Bytes(10, 0x80), 10, 0, "varint too long", 10},
      {Bytes(11, 0x80), 10, 0, "varint too long", 10},
      // Only bit 0 of the tenth byte counts: the value is 2^63.
      {max_bit63, std::numeric_limits<std::uint64_t>::max(), 0, "length out of range", 10},
  };
  for (const auto& c : cases) {
    ByteReader reader{c.input, 0};
    const auto got = read_varint_length(reader, c.maximum);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
    EXPECT_EQ(reader.position, c.position_after);
  }
}

TEST(FieldReaders, ReadValuesAndReportEachFaultWithItsText) {
  using Read = std::function<std::string(ByteReader&)>;
  const auto text = [](auto result) -> std::string {
    if (!result) return std::string(result.error());
    return "ok";
  };
  const Read var = [&](ByteReader& r) { return text(read_varint(r)); };
  const Read var32 = [&](ByteReader& r) { return text(read_var32(r)); };
  const Read boolean = [&](ByteReader& r) { return text(read_bool(r)); };
  const Read u32 = [&](ByteReader& r) { return text(read_u32(r)); };
  const Read string10 = [&](ByteReader& r) { return text(read_string(r, 10)); };
  const Read bytes3 = [&](ByteReader& r) { return text(read_length_prefixed_bytes(r, 3)); };
  const struct {
    Bytes input;
    Read read;
    std::string expected;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, var32, "ok"},
      {{0x80, 0x80, 0x80, 0x80, 0x10}, var32, "varint exceeds 32 bits"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, var32, "varint exceeds 32 bits"},
      {Bytes(10, 0x80), var32, "varint too long"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}, var, "ok"},
      {{0x80, 0x00}, var, "ok"},
      {{0x80}, var, "truncated"},
      {{0x02}, boolean, "invalid boolean"},
      {{0x01}, boolean, "ok"},
      {{1, 2, 3}, u32, "truncated"},
      {{0x0A, 'a', 'b', 'c', 'd', 'e'}, string10, "length out of range"},
      {{0x0B, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'}, string10, "length out of range"},
      {{0x01, 0xFF}, string10, "invalid UTF-8"},
      {{0x02, 0xC3, 0xA9}, string10, "ok"},
      {{0x04, 1, 2, 3, 4}, bytes3, "length out of range"},
  };
  for (const auto& c : cases) {
    ByteReader reader{c.input, 0};
    EXPECT_EQ(c.read(reader), c.expected) << ::testing::PrintToString(c.input);
  }

  const Bytes fields = {0x05, 0x00, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x03};
  ByteReader reader{fields, 0};
  EXPECT_EQ(*read_zigzag(reader), -3);
  EXPECT_EQ(*read_u8(reader), 0);
  EXPECT_EQ(*read_u16(reader), 0x1234);
  EXPECT_EQ(*read_u32(reader), 0x12345678u);
  EXPECT_FALSE(finish_reading(reader));
  EXPECT_EQ(finish_reading(reader).error(), "trailing bytes");
  EXPECT_EQ(*read_u64(reader), 0x8000000000000001u);
  EXPECT_EQ(*read_u8(reader), 3);
  EXPECT_TRUE(finish_reading(reader));
}

TEST(SequencePrecedes, ComparesWithWrapAround) {
  EXPECT_TRUE(sequence_precedes(4294967295u, 0));
  EXPECT_TRUE(sequence_precedes(1, 2));
  EXPECT_TRUE(sequence_precedes(0, 2147483648u));
  EXPECT_FALSE(sequence_precedes(2, 1));
  EXPECT_FALSE(sequence_precedes(5, 5));
  EXPECT_FALSE(sequence_precedes(0, 2147483649u));
}

TEST(ReadVarintLength, LengthPrefixedRoundTrip) {
  ByteBuffer out;
  write_length_prefixed(out, std::string_view(""));
  EXPECT_EQ(out, Bytes{0x00});
  const std::string text(300, 'x');
  write_length_prefixed(out, text);
  ByteReader reader{out, 0};
  EXPECT_EQ(*read_varint_length(reader, 0), 0u);
  EXPECT_EQ(*read_varint_length(reader, 300), 300u);
  EXPECT_EQ(reader.position, 3u);
  EXPECT_EQ(out.size() - reader.position, 300u);
}

ByteBuffer gamma_bytes(std::initializer_list<std::uint64_t> values) {
  BitWriter writer = new_bit_writer();
  for (const auto v : values) write_gamma(writer, v);
  return finish_bit_writer(writer);
}

TEST(Gamma, KnownBytes) {
  EXPECT_EQ(gamma_bytes({0, 1, 2}), Bytes{0xA6});
  EXPECT_EQ(gamma_bytes({0}), Bytes{0x80});
  EXPECT_EQ(gamma_bytes({0, 0, 0, 0, 0, 0, 0, 0, 0}), (Bytes{0xFF, 0x80}));
  EXPECT_EQ(gamma_bytes({3}), Bytes{0x20});  // 00100
  EXPECT_EQ(gamma_bytes({4}), Bytes{0x28});  // 00101
  EXPECT_EQ(gamma_bytes({}), Bytes{});
  BitWriter writer = new_bit_writer();
  for (const std::int64_t v : {0, -1, 1, -2}) write_signed_gamma(writer, v);
  // 1 010 011 00100 -> 1010 0110 0100 (padded)
  EXPECT_EQ(finish_bit_writer(writer), (Bytes{0xA6, 0x40}));
}

TEST(Gamma, LargestValueTakes129Bits) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const ByteBuffer bytes = gamma_bytes({max});
  ASSERT_EQ(bytes.size(), 17u);
  EXPECT_EQ(bytes[7], 0x00);
  EXPECT_EQ(bytes[8], 0xFF);
  BitReader reader{bytes, 0};
  EXPECT_EQ(*read_gamma(reader), max);
  EXPECT_EQ(reader.position, 129u);
}

TEST(Gamma, ReaderErrors) {
  const struct {
    Bytes input;
    std::string_view error;
  } cases[] = {
      {{}, "bit stream truncated"},
      {{0x00}, "bit stream truncated"},
      {{0x01}, "bit stream truncated"},  // seven zeros, a one, no value bits
      {Bytes(9, 0x00), "gamma code too long"},
      {Bytes(17, 0x00), "gamma code too long"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF}, "bit stream truncated"},
  };
  for (const auto& c : cases) {
    BitReader reader{c.input, 0};
    const auto got = read_gamma(reader);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(Gamma, RandomRoundTripAtEveryBitWidth) {
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> values;
  std::vector<std::int64_t> signed_values;
  for (unsigned width = 0; width <= 64; ++width) {
    for (int i = 0; i < 8; ++i) {
      std::uint64_t v = width == 0 ? 0 : rng() >> (64 - width);
      if (width > 0) v |= std::uint64_t{1} << (width - 1);
      values.push_back(v);
      signed_values.push_back(static_cast<std::int64_t>(v));
    }
  }
  BitWriter writer = new_bit_writer();
  for (std::size_t i = 0; i < values.size(); ++i) {
    write_gamma(writer, values[i]);
    write_signed_gamma(writer, signed_values[i]);
  }
  const ByteBuffer bytes = finish_bit_writer(writer);
  BitReader reader{bytes, 0};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(*read_gamma(reader), values[i]);
    EXPECT_EQ(*read_signed_gamma(reader), signed_values[i]);
  }
  EXPECT_EQ((reader.position + 7) / 8, bytes.size());
}

}  // namespace
}  // namespace tarvo2::net::codec
