#include "lib/tarvo2-formats/src/localization/localized_text.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo2::formats::localization {
namespace {

using Kind = LocalizerError::Kind;

// A table of 300 codes: lead byte 0x81 maps straight to U+3042, 0x82 opens
// row 2 (codes 256 to 383), 0x83 stands for itself, 0x84 opens row 3, which
// lies past the table's end for most trail bytes.
std::vector<std::uint16_t> sample_histogram() {
  std::vector<std::uint16_t> h(300, 0);
  h[0x81] = 0x3042;
  h[0x82] = 2;
  h[0x84] = 2;
  h[0x85] = 3;
  h[261] = 0x00E9;  // row 2, trail 0x85
  return h;
}

struct Case {
  const char* label;
  std::string bytes;
  std::size_t limit;
  bool single;
  std::u16string units;
  bool complete;
  bool terminated;
  std::optional<LocalizerError> error;
};

TEST(DecodeLocalizedText, DecodesBytesThroughTheCharacterTable) {
  const Case cases[] = {
      {"plain ascii", std::string("Hi\0", 3), 100, false, u"Hi", true, true, {}},
      {"single byte mode",
       std::string("\xC3"
                   "A\0",
                   3),
       100,
       true,
       u"\u00C3A",
       true,
       true,
       {}},
      {"direct code",
       std::string("\x81"
                   "a\0",
                   3),
       100,
       false,
       u"\u3042a",
       true,
       true,
       {}},
      {"row code", std::string("\x82\x85\0", 3), 100, false, u"\u00E9", true, true, {}},
      {"byte for itself", std::string("\x83\0", 2), 100, false, u"\u0083", true, true, {}},
      {"row with ascii trail",
       std::string("\x82"
                   "Ab\0",
                   4),
       100,
       false,
       u"_b",
       false,
       true,
       {}},
      {"row with empty code", std::string("\x82\x90\0", 3), 100, false, u"_", false, true, {}},
      {"limit reached", "AB", 2, false, u"AB", true, false, {}},
      {"limit zero", "", 0, false, u"", true, false, {}},
      {"limit before zero byte", std::string("ABC\0", 4), 2, false, u"AB", true, false, {}},
      {"no zero byte", "AB", 3, false, u"", true, false,
       LocalizerError{Kind::kUnterminatedString, 0}},
      {"row lead last", "A\x82", 10, false, u"", true, false,
       LocalizerError{Kind::kUnterminatedString, 0}},
      {"row past table", "\x85\xFF", 10, false, u"", true, false,
       LocalizerError{Kind::kHistogramIndex, 3 * 128 + 0x7F}},
  };
  const auto histogram = sample_histogram();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = decode_localized_text(
        histogram, std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
        c.limit, c.single);
    if (c.error) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(decoded->units, c.units);
    EXPECT_EQ(decoded->complete, c.complete);
    EXPECT_EQ(decoded->terminated, c.terminated);
  }
}

TEST(DecodeLocalizedText, LeadBytePastAShortTableNamesTheIndex) {
  const std::vector<std::uint16_t> histogram(200, 0);
  const std::uint8_t bytes[] = {0xD0, 0x00};
  auto decoded = decode_localized_text(histogram, bytes, 10, false);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().message(), "invalid Localizer data: HistogramIndex(208)");
}

}  // namespace
}  // namespace tarvo2::formats::localization