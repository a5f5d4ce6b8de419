#include "engine/tarvo-data/src/abin/reader.hpp"

#include <gtest/gtest.h>

#include "engine/tarvo-data/testing/abin_writer.hpp"

namespace tarvo::data::abin {
namespace {

using testing::Bytes;

TEST(AbinReader, ChecksReadsAgainstTheRecordRange) {
  const std::vector<std::uint8_t> bytes(64, 0xAB);
  const AbinReader file(bytes);
  auto record = record_range(file, 16, 32);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(read_bytes(*record, 28, 4).has_value());
  EXPECT_TRUE(read_bytes(*record, 32, 0).has_value());
  for (std::uint64_t at : {29u, 12u}) {
    auto bad = read_bytes(*record, at, 4);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), (AbinError{"read size 4 exceeds record 0x10..0x20", at}));
  }
  auto overflow = read_u32(file, ~std::uint64_t{0} - 1);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().message, "read overflow");

  auto reversed = record_range(file, 40, 8);
  ASSERT_FALSE(reversed.has_value());
  EXPECT_EQ(reversed.error(), (AbinError{"reversed record range", 40}));
  EXPECT_FALSE(record_range(*record, 8, 24).has_value());  // wider than its parent

  auto relative = resolve_relative(file, ~std::uint64_t{0} - 4, 0xFFFFFFFF, 0);
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().message, "relative offset overflow");
  EXPECT_EQ(resolve_relative(file, 8, 8, 8).value(), (AbinRange{16, 24}));

  EXPECT_EQ(AbinError({"invalid FastString digit", 0x1f0}).display(),
            "ABIN at 0x1f0: invalid FastString digit");
}

TEST(AbinReader, ReadsBigEndianValues) {
  Bytes b;
  b.u32(0x01020304).u16(0xA1B2).u8(7).f32(-2.5f).u32(5).u32(6).u32(7).u32(8);
  const AbinReader file(b.data);
  EXPECT_EQ(read_u32(file, 0).value(), 0x01020304u);
  EXPECT_EQ(read_u16(file, 4).value(), 0xA1B2u);
  EXPECT_EQ(read_u8(file, 6).value(), 7u);
  EXPECT_EQ(read_f32(file, 7).value(), -2.5f);
  EXPECT_EQ(read_words4(file, 11).value(), (std::array<std::uint32_t, 4>{5, 6, 7, 8}));
}

TEST(AbinReader, DecodesNamesAcrossPaddedWords) {
  struct Case {
    std::vector<std::uint32_t> words;
    std::string text_or_error;
    bool ok;
  };
  const Case cases[] = {
      {{0x357C0B58}, "ABC", true},
      {{0x357C0B58, 0}, "ABC", true},
      {{0, 0x357C0B58}, "ABC", true},
      {{0, 0, 0, 0, 0, 0}, "", true},
      {{0x357C0B58, 1}, "invalid FastString padding", false},
      {{0x357C0B58, 0xB3773E40}, "invalid FastString digit", false},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.zeros(4);
    for (std::uint32_t w : c.words) b.u32(w);
    auto name = read_name(AbinReader(b.data), 4, c.words.size());
    if (c.ok) {
      ASSERT_TRUE(name.has_value()) << name.error().message;
      EXPECT_EQ(*name, c.text_or_error);
    } else {
      ASSERT_FALSE(name.has_value());
      // The error names the name's position, not the word's.
      EXPECT_EQ(name.error(), (AbinError{c.text_or_error, 4}));
    }
  }
  auto huge = read_name(AbinReader(std::span<const std::uint8_t>()), 0, std::uint64_t{1} << 62);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().message, "name size overflow");
}

TEST(AbinReader, ListReadersAddressTheirTables) {
  Bytes b;
  b.name("P0", 6).u32(1).u32(2).u32(3).u32(4).name("P1", 6).u32(5).u32(6).u32(7).u32(8);
  const AbinReader file(b.data);
  auto params = read_selection_parameters(file, 0, 0, 2);
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ((*params)[1].name, "P1");
  EXPECT_EQ((*params)[1].words, (std::array<std::uint32_t, 4>{5, 6, 7, 8}));
  EXPECT_FALSE(read_selection_parameters(file, 0, 0, 3).has_value());

  Bytes names;
  names.zeros(36).name("N0", 6).name("N1", 6);
  auto table = read_name36_table(AbinReader(names.data), 0, 0, 2);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(*table, (std::vector<std::string>{"N0", "N1"}));

  // A 3x3 matrix (n = 2) after a 20-byte lead: row 1 is words 3 and 4.
  Bytes matrix;
  matrix.zeros(20);
  for (std::uint32_t i = 0; i < 9; ++i) matrix.u32(i);
  EXPECT_EQ(read_blend_matrix_row(AbinReader(matrix.data), 0, 1, 2).value(),
            (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(read_blend_word_table(AbinReader(matrix.data), 16, 2).value(),
            (std::vector<std::uint32_t>{0, 1}));
  // A huge count fails at the first missing element instead of allocating.
  auto many = read_word_list(file, 0, 0, std::uint64_t{1} << 40);
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().offset, b.size());
}

TEST(AbinReader, SelectionCandidatesStayInsideTheirStride) {
  // Two candidates of stride 40, each with two words at relative offset 32.
  Bytes b;
  for (std::uint32_t i = 0; i < 2; ++i) {
    b.u32(40).name(i == 0 ? "C0" : "C1", 6).u32(32).u32(10 + i).u32(20 + i);
  }
  const AbinReader file(b.data);
  auto candidates = read_selection_candidates(file, 0, 40, 2, 0, 2);
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ((*candidates)[1].name, "C1");
  EXPECT_EQ((*candidates)[1].words, (std::vector<std::uint32_t>{11, 21}));

  // Candidate 0's words pointing into candidate 1 fail though the bytes exist.
  b.set_u32(28, 48);
  auto escaped = read_selection_candidates(AbinReader(b.data), 0, 40, 2, 0, 2);
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error(), (AbinError{"read size 4 exceeds record 0x0..0x28", 48}));
}

}  // namespace
}  // namespace tarvo::data::abin
