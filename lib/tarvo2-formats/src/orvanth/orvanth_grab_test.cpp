#include "lib/tarvo2-formats/src/orvanth/orvanth_grab.hpp"

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/src/orvanth/orvanth_test_print.hpp"
#include "lib/tarvo2-formats/src/orvanth/visual_indicator.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"

namespace tarvo2::formats::orvanth {
namespace {

using E = OrvanthObjectError;
using tarvo2::formats::testing::BeBuffer;

// Two grab records at 32; the second's curve has two points at 192.
BeBuffer grab_data() {
  BeBuffer b(32 + 160 + 32);
  b.put_u32(0, 2);
  b.put_u32(4, 2);
  b.put_u32(16, 32);
  b.put_u32(20, 192);
  b.put_u32(112 + 48, 192);
  b.put_u8(112 + 68, 2);
  b.put_f32(192 + 16, 2.5f);
  b.put_u32(112 + 64, 77);
  return b;
}

TEST(OrvanthGrab, DecodesRecordsAndFindsThemByOffset) {
  const auto b = grab_data();
  const auto data = parse_grab_data(b.span());
  ASSERT_TRUE(data) << orvanth_error_message(data.error());
  ASSERT_EQ(data->records.size(), 2u);
  EXPECT_TRUE(data->records[0].list_a.empty());
  ASSERT_EQ(data->records[1].list_a.size(), 2u);
  EXPECT_EQ(data->records[1].list_a[1][0], 0x40200000u);
  EXPECT_EQ(grab_record_by_address(*data, 32 + 80), &data->records[1]);
  EXPECT_EQ(grab_record_by_address(*data, 32 + 40), nullptr);
  EXPECT_EQ(grab_record_by_address(*data, 32 + 160), nullptr);
}

TEST(OrvanthGrab, Faults) {
  EXPECT_EQ(parse_grab_data(std::vector<std::uint8_t>(31)).error(), E(E::Truncated{0, 32, 31}));
  auto b = grab_data();
  b.put_u32(16, 0);
  EXPECT_EQ(parse_grab_data(b.span()).error(), E(E::MissingOffset{16}));
  b = grab_data();
  b.put_u8(32 + 68, 3);
  EXPECT_EQ(parse_grab_data(b.span()).error(), E(E::MissingOffset{32 + 48}));
  BeBuffer empty(32);
  EXPECT_TRUE(parse_grab_data(empty.span())->records.empty());
}

TEST(VisualIndicator, EntriesAndElements) {
  BeBuffer b(16 + 64 + 64);
  b.put_u32(0, 1);
  b.put_u32(4, 9);
  b.put_u32(8, 16);
  b.put_u32(16 + 48, 5);
  b.put_u32(16 + 52, 1);
  b.put_u32(16 + 56, 80);
  b.put_u32(80 + 60, 123);
  const auto data = parse_visual_indicator_data(b.span());
  ASSERT_TRUE(data) << orvanth_error_message(data.error());
  EXPECT_EQ(data->header_word, 9u);
  ASSERT_EQ(data->entries[0].elements.size(), 1u);
  EXPECT_EQ(data->entries[0].elements[0][15], 123u);

  auto missing = b;
  missing.put_u32(16 + 56, 0);
  EXPECT_EQ(parse_visual_indicator_data(missing.span()).error(), E(E::MissingOffset{16 + 56}));
  auto no_table = b;
  no_table.put_u32(8, 0);
  EXPECT_EQ(parse_visual_indicator_data(no_table.span()).error(), E(E::MissingOffset{8}));
  EXPECT_EQ(parse_visual_indicator_data(std::span(b.bytes()).first(79)).error(),
            E(E::Truncated{16, 80, 79}));
  BeBuffer none(16);
  EXPECT_TRUE(parse_visual_indicator_data(none.span())->entries.empty());
}

}  // namespace
}  // namespace tarvo2::formats::orvanth
