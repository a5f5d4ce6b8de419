#include "engine/tarvo-data/src/fast_string.hpp"

#include <gtest/gtest.h>

namespace tarvo::data {
namespace {

TEST(FastString, ValidatesTheCanonicalForm) {
  struct Case {
    std::string text;
    std::size_t max_len;
    bool valid;
  };
  const Case cases[] = {
      {"", 36, false},
      {std::string(36, 'A'), 36, true},
      {std::string(37, 'A'), 36, false},
      {std::string(30, 'Z'), 30, true},
      {std::string(31, 'Z'), 30, false},
      {"RUN_9", 30, true},
      {"run", 36, false},
      {"A B", 36, false},
      {"A-B", 36, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_canonical_fast_string(c.text, c.max_len).has_value(), c.valid) << c.text;
  }
  auto error = validate_canonical_fast_string("a\"b\n", 36);
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error(), "Invalid canonical FastString name \"a\\\"b\\n\"");
}

TEST(FastString, CanonicalisesOnlyAsciiLetters) {
  EXPECT_EQ(canonicalise_fast_string("run_fast_2"), "RUN_FAST_2");
  EXPECT_TRUE(
      validate_canonical_fast_string(canonicalise_fast_string("Kick_Flip9"), 36).has_value());
  EXPECT_FALSE(
      validate_canonical_fast_string(canonicalise_fast_string("kick-flip"), 36).has_value());
  EXPECT_EQ(canonicalise_fast_string("\xc3\xa9x"), "\xc3\xa9X");
}

TEST(FastString, DecodesWordsAndRejectsBadDigits) {
  std::string out;
  EXPECT_EQ(decode_fast_string_word(0x357C0B58, out), FastWordError::kNone);
  EXPECT_EQ(out, "ABC");
  EXPECT_EQ(decode_fast_string_word(0, out), FastWordError::kNone);
  EXPECT_EQ(out, "ABC");
  EXPECT_EQ(decode_fast_string_word(1, out), FastWordError::kPadding);
  // 38^6 - 1 is the largest word; 38^6 has a first digit of 38.
  std::string max;
  EXPECT_EQ(decode_fast_string_word(3010936383u, max), FastWordError::kNone);
  EXPECT_EQ(max, "______");
  EXPECT_EQ(decode_fast_string_word(3010936384u, out), FastWordError::kDigit);
  EXPECT_EQ(decode_fast_string_word(0xB3773E40, out), FastWordError::kDigit);

  std::uint32_t words[6];
  pack_fast_string("HELLO_WORLD_12", words, 6);
  std::string round;
  for (std::uint32_t w : words) ASSERT_EQ(decode_fast_string_word(w, round), FastWordError::kNone);
  EXPECT_EQ(round, "HELLO_WORLD_12");
}

TEST(FastString, RemovesUnicodeWhiteSpace) {
  EXPECT_EQ(remove_whitespace("0A\xc2\xa0"
                              "FF"),
            "0AFF");
  EXPECT_EQ(remove_whitespace(" a\tb\n\xe3\x80\x80"
                              "c\xe2\x80\xaf"
                              "d\xc3\xa9"),
            "abcd\xc3\xa9");
  EXPECT_EQ(remove_whitespace("x\xe2\x80\x8by"),
            "x\xe2\x80\x8by");  // zero width space is not white space
}

TEST(FastString, EnginePackingIgnoresCaseAndStopsAtThirty) {
  EXPECT_EQ(pack_engine_fast_string30("Ollie"), pack_engine_fast_string30("OLLIE"));
  const FastString30Words a = pack_engine_fast_string30("A");
  EXPECT_EQ(a[0], 11u * 79235168u);
  EXPECT_EQ(pack_engine_fast_string30(std::string(30, 'x') + "tail"),
            pack_engine_fast_string30(std::string(30, 'x')));
  EXPECT_EQ(pack_engine_fast_string30(std::string_view("ab\0cd", 5)),
            pack_engine_fast_string30("ab"));
}

}  // namespace
}  // namespace tarvo::data
