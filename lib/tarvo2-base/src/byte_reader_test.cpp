#include "lib/tarvo2-base/src/byte_reader.hpp"

#include <array>
#include <bit>
#include <cstdint>

#include <gtest/gtest.h>

namespace tarvo2::base {
namespace {

constexpr std::array<std::uint8_t, 8> kBytes = {0x3f, 0x80, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};

TEST(ByteReader, ReadsBothByteOrders) {
  ByteReader be(kBytes);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*be.read_f32_be()), 0x3f800000u);
  EXPECT_EQ(*be.read_u16_be(), 0x1234);
  EXPECT_EQ(*be.read_u8(), 0x56);
  EXPECT_EQ(be.remaining(), 1u);

  ByteReader le(kBytes);
  EXPECT_EQ(*le.read_u32_le(), 0x0000803fu);
  EXPECT_EQ(*le.read_u32_le(), 0x78563412u);
  EXPECT_TRUE(le.at_end());
  ByteReader wide(kBytes);
  EXPECT_EQ(*wide.read_u64_be(), 0x3f80000012345678ull);
}

TEST(ByteReader, ShortReadFailsWithoutMoving) {
  ByteReader r(kBytes);
  ASSERT_TRUE(r.skip(6));
  auto fail = r.read_u32_be();
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error(), (ReadError{6, 4, 2}));
  EXPECT_EQ(fail.error().message(), "unexpected end of data at offset 6: wanted 4 bytes, 2 available");
  EXPECT_EQ(r.position(), 6u);
  EXPECT_FALSE(r.read_bytes(3));
  EXPECT_FALSE(r.skip(3));
  EXPECT_FALSE(r.seek(9));
  EXPECT_TRUE(r.seek(8));
}

TEST(ByteReader, CStringNeedsItsTerminator) {
  const std::array<std::uint8_t, 5> text = {'a', 'b', 0, 'c', 'd'};
  ByteReader r(text);
  EXPECT_EQ(*r.read_c_string(), "ab");
  EXPECT_FALSE(r.read_c_string());
  EXPECT_EQ(r.position(), 3u);

  ByteReader empty;
  auto none = empty.read_c_string();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (ReadError{0, 1, 0}));
}

TEST(ByteReader, SubReaderIsBounded) {
  ByteReader r(kBytes);
  auto sub = r.sub_reader(3);
  ASSERT_TRUE(sub);
  EXPECT_FALSE(sub->read_u32_be());
  EXPECT_EQ(r.position(), 3u);
  EXPECT_FALSE(r.sub_reader(6));
}

TEST(ByteReader, RandomAccessLeavesThePositionAndCatchesWrap) {
  ByteReader r(kBytes);
  ASSERT_TRUE(r.skip(2));
  EXPECT_EQ(*r.read_u32_be_at(4), 0x12345678u);
  EXPECT_EQ(*r.read_u16_le_at(4), 0x3412u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*r.read_f32_be_at(0)), 0x3f800000u);
  EXPECT_EQ(*r.read_u8_at(7), 0x78u);
  EXPECT_EQ(r.position(), 2u);
  EXPECT_TRUE(r.read_bytes_at(8, 0));

  struct Case {
    std::uint64_t offset, count;
    ReadError error;
    bool overflows;
  };
  const Case cases[] = {
      {6, 4, {6, 4, 2}, false},
      {9, 0, {9, 0, 0}, false},
      {2, ~std::uint64_t{0}, {2, SIZE_MAX, 6}, true},
      {~std::uint64_t{0}, 1, {SIZE_MAX, 1, 0}, true},
  };
  for (const Case& c : cases) {
    auto fail = r.read_bytes_at(c.offset, c.count);
    ASSERT_FALSE(fail) << c.offset;
    EXPECT_EQ(fail.error(), c.error) << c.offset;
    EXPECT_EQ(fail.error().overflows(), c.overflows) << c.offset;
  }
}

TEST(ByteReader, FixedOffsetLoadPastTheEndPanics) {
  EXPECT_EQ(load_u32_be(kBytes, 4), 0x12345678u);
  EXPECT_THROW((void)load_u32_be(kBytes, 5), Panic);
  EXPECT_THROW((void)load_u64_le(kBytes, ~std::size_t{0}), Panic);
}

}  // namespace
}  // namespace tarvo2::base
