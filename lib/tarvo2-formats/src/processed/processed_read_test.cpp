#include "lib/tarvo2-formats/src/processed/processed_read.hpp"

#include <bit>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "lib/tarvo2-formats/testing/arena_writer.hpp"

namespace tarvo2::formats::processed {

void PrintTo(const ProcessedDataError& error, std::ostream* os) {
  *os << error.debug_form();
}

namespace {

using testing::BeBuffer;
using E = ProcessedDataError;

TEST(ProcessedRead, NulStringReportsEachFailureWithItsOffset) {
  BeBuffer b;
  b.put_text(4, "caf\xC3\xA9");                                     // 4..9, UTF-8 e-acute
  b.put_bytes(10, std::vector<std::uint8_t>{0xC0, 0x80, 0});        // overlong NUL
  b.put_bytes(13, std::vector<std::uint8_t>{0xED, 0xA0, 0x80, 0});  // surrogate
  b.put_bytes(17, std::vector<std::uint8_t>{'x', 'y'});             // no terminator
  const auto buf = b.span();
  ASSERT_EQ(buf.size(), 19u);

  auto text = read_nul_string_at(buf, 4, 100);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "caf\xC3\xA9");
  EXPECT_EQ(*read_nul_string_at(buf, 9, 0), "");

  struct Case {
    std::uint64_t offset;
    E expected;
  };
  const Case cases[] = {
      {10, {E::InvalidUtf8{10}}},        {13, {E::InvalidUtf8{13}}},
      {17, {E::UnterminatedString{17}}}, {19, {E::UnterminatedString{19}}},
      {20, {E::Truncated{100, 20, 19}}},
  };
  for (const Case& c : cases) {
    auto result = read_nul_string_at(buf, c.offset, 100);
    ASSERT_FALSE(result) << c.offset;
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(ProcessedRead, WordBlocksStopAtTheFirstWordThatDoesNotFit) {
  BeBuffer b;
  for (std::uint32_t i = 0; i < 16; ++i) b.put_f32(4 + 4 * i, static_cast<float>(i) - 0.5f);
  auto transform = read_be_transform_at(b.span(), 4);
  ASSERT_TRUE(transform);
  EXPECT_EQ(std::bit_cast<std::uint32_t>((*transform)[0]), std::bit_cast<std::uint32_t>(-0.5f));
  EXPECT_EQ(std::bit_cast<std::uint32_t>((*transform)[15]), std::bit_cast<std::uint32_t>(14.5f));
  auto words = read_be_words16_at(b.span(), 4);
  ASSERT_TRUE(words);
  EXPECT_EQ((*words)[1], std::bit_cast<std::uint32_t>(0.5f));

  auto cut = read_be_words16_at(b.span(), 8);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), (E{E::Truncated{68, 72, 68}}));
  auto overflow = read_be_transform_at(b.span(), std::numeric_limits<std::uint64_t>::max() - 2);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), E{E::IntegerOverflow{}});
}

TEST(ProcessedRead, TextAtStopsAtTheGivenEnd) {
  BeBuffer b;
  b.put_text(0, "abc");
  const auto buf = b.span();
  EXPECT_EQ(read_text_at(buf, 4, 0), std::optional<std::string>("abc"));
  EXPECT_EQ(read_text_at(buf, 3, 0), std::nullopt);  // zero byte lies past the end
  EXPECT_EQ(read_text_at(buf, 100, 1), std::optional<std::string>("bc"));
  EXPECT_EQ(read_text_at(buf, 4, 4), std::nullopt);
}

TEST(ProcessedRead, SecondWordNeedsEightBytes) {
  BeBuffer b;
  b.put_u32(4, 0xDEADBEEF);
  EXPECT_EQ(*read_second_word(b.span()), 0xDEADBEEFu);
  auto short_buffer = read_second_word(b.span().first(7));
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error(), (E{E::Truncated{4, 8, 7}}));
  EXPECT_EQ(short_buffer.error().debug_form(), "Truncated { offset: 4, required: 8, actual: 7 }");
}

}  // namespace
}  // namespace tarvo2::formats::processed