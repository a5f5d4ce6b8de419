#include "lib/tarvo2-net/src/server/text_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo2::net::server {
namespace {

TEST(TextRules, Nicknames) {
  struct Case {
    std::string text;
    bool makeable;
  };
  const Case cases[] = {
      {"Sam Rider", true},
      {"Jo-Ann_2", true},
      {"O'Neil", true},
      {"7", true},
      {std::string(16, 'a'), true},
      {" Sam Rider", false},
      {"Sam Rider ", false},
      {"___", false},
      {"- '", false},
      {"Zo\xC3\xAB", false},  // a non-ASCII letter
      {std::string(17, 'a'), false},
      {"", false},
      {"Sam\tRider", false},
      {"Sam.Rider", false},
      {"a<b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nickname_is_makeable(c.text), c.makeable) << '"' << c.text << '"';
  }
  EXPECT_FALSE(is_nickname_char(U'\u00E9'));
  EXPECT_FALSE(is_nickname_char(U'\u0100' + 'a'));  // would be 'a' if truncated to a byte
}

TEST(TextRules, ChatLines) {
  struct Case {
    std::string text;
    bool makeable;
  };
  const Case cases[] = {
      {"gg wp!", true},
      {"<script>alert(1)</script> ~{}|", true},
      {std::string(200, 'x'), true},
      {"", false},
      {std::string(201, 'x'), false},
      {"gg wp ", false},
      {" gg wp", false},
      {"caf\xC3\xA9", false},
      {"gg\twp", false},
      {"gg\x7Fwp", false},
      {"line\nbreak", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chat_line_is_makeable(c.text), c.makeable) << '"' << c.text << '"';
  }
}

TEST(TextRules, ScreeningForm) {
  struct Case {
    std::string text;
    std::string form;
  };
  const Case cases[] = {
      {"Hello", "heio"},
      {"H3LL0", "heio"},
      {"he|||o", "heio"},
      {"b00b", "bob"},
      {"Stra\xC3\x9F"
       "e",
       "strae"},
      {"!!!", "i"},
      {"...", ""},
      {"$5@4 6978 2", "sagtb"},
      {"B4d W0rd", "badword"},
      {"aAaA", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(screening_form(c.text), c.form) << '"' << c.text << '"';
  }
}

TEST(TextRules, CleanDisplayText) {
  EXPECT_EQ(clean_display_text("a\nb", 16), "ab");
  EXPECT_EQ(clean_display_text("abcdefghijklmnopqrst", 16), "abcdefghijklmnop");
  // Dropped characters do not count toward the limit; multi-byte ones count
  // once and are never cut in half.
  EXPECT_EQ(clean_display_text("\x01\x02"
                               "ab",
                               2),
            "ab");
  EXPECT_EQ(clean_display_text("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  // DEL and the C1 range (U+0085 here) go; U+00A0 stays.
  EXPECT_EQ(clean_display_text("a\x7F\xC2\x85\xC2\xA0", 16), "a\xC2\xA0");
  // Stray bytes that are not UTF-8 are dropped rather than passed on.
  EXPECT_EQ(clean_display_text("a\xFF\xC3z", 16), "az");
}

}  // namespace
}  // namespace tarvo2::net::server
