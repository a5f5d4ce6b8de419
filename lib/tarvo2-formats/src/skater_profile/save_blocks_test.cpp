#include "lib/tarvo2-formats/src/skater_profile/save_blocks.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::skater_profile {
namespace {

using testing::bytes_of;

Bytes hex_words(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  for (std::uint32_t w : words) testing::append_be(out, w, 4);
  return out;
}

TEST(SaveBlocks, ListBlockLayout) {
  // No strings: header, five terminator bytes, nineteen bytes of fill.
  Bytes empty = hex_words({0xA, 0xB, 21, 0});
  empty.resize(40, 0);
  EXPECT_EQ(build_save_list_block(0xA, 0xB, {}), empty);

  // One 3-byte string: L = 23, the length word 28, 44 bytes in all.
  const Bytes strings[] = {bytes_of("xyz")};
  Bytes one = hex_words({0xA, 0xB, 28, 0, 3});
  one.insert(one.end(), {'x', 'y', 'z'});
  one.resize(44, 0);
  EXPECT_EQ(build_save_list_block(0xA, 0xB, strings), one);
}

TEST(SaveBlocks, DataBlockLayout) {
  const Bytes data = {1, 2, 3, 4, 5};
  Bytes five = hex_words({0x99, 0, 5, 0x01000000});
  five.insert(five.end(), {1, 2, 3, 4, 5, 0, 0, 0});
  EXPECT_EQ(build_save_data_block(0x99, data), five);
  EXPECT_EQ(build_save_data_block(0x99, {}), hex_words({0x99, 0, 0, 0x01000000}));
}

TEST(SaveBlocks, SplitsU64LowWordFirst) {
  const auto words = split_u64_be_words(0x0102030405060708ull);
  EXPECT_EQ(words[0], (Bytes{5, 6, 7, 8}));
  EXPECT_EQ(words[1], (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tarvo2::formats::skater_profile
