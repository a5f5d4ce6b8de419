#include "lib/tarvo2-formats/src/processed/paired_table_rows.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::processed {
namespace {

// Table A at 0 (three rows of 8 bytes), table B right after (three rows of
// 24 bytes); every word holds 0xRRTTWW: row, table (A = 0xA, B = 0xB), word.
testing::BeBuffer two_tables() {
  testing::BeBuffer buffer;
  for (std::uint32_t row = 0; row < 3; ++row) {
    for (std::uint32_t w = 0; w < 2; ++w) buffer.put_u32(8 * row + 4 * w, row << 16 | 0xA00 | w);
    for (std::uint32_t w = 0; w < 6; ++w)
      buffer.put_u32(24 + 24 * row + 4 * w, row << 16 | 0xB00 | w);
  }
  return buffer;
}

TEST(PairedTableRows, CombinesTwoWordsOfAWithTheLastFourOfB) {
  const auto buffer = two_tables();
  auto rows = read_paired_table_rows(buffer.span(), 0, 24, 1, 3);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (std::vector<PairedTableRow>{
                       {0x10A00, 0x10A01, 0x10B02, 0x10B03, 0x10B04, 0x10B05},
                       {0x20A00, 0x20A01, 0x20B02, 0x20B03, 0x20B04, 0x20B05}}));
  auto none = read_paired_table_rows(buffer.span(), 0, 24, 2, 2);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(PairedTableRows, StopsAtTheFirstWordPastTheEnd) {
  auto buffer = two_tables();
  buffer.resize(buffer.size() - 2);  // the last word of B's row 2 is cut
  auto rows = read_paired_table_rows(buffer.span(), 0, 24, 0, 3);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), (ProcessedDataError{ProcessedDataError::Truncated{
                              92, 96, buffer.size()}}));
  auto wrapped = read_paired_table_rows(buffer.span(), 0, ~std::uint64_t{0} - 8, 0, 1);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), ProcessedDataError{ProcessedDataError::IntegerOverflow{}});
}

}  // namespace
}  // namespace tarvo2::formats::processed
