#include "lib/tarvo2-formats/src/qel/font/bitmap_font.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "lib/tarvo2-formats/testing/font_writer.hpp"

namespace tarvo2::formats::qel::font {
namespace {

using testing::FontDescription;
using testing::write_bitmap_font;
using Kind = BitmapFontError::Kind;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

base::Result<BitmapFont, BitmapFontError> parse(std::string_view text) {
  return parse_ui_font({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

FontDescription sample() {
  FontDescription font;
  font.glyphs = {
      {1, 99, 3, 4, 5, 6, 7, 8, 9},
      {2, 0, 10, 20, 30, 40, 50, 60, 70},
  };
  font.chars = {{65, 1}, {66, 2}, {67, 3}};
  font.ascent = "12.5";
  font.line_height = "1.6e1";
  return font;
}

TEST(BitmapFont, ReadsMetricsCharacterMapAndFontValues) {
  auto font = parse(write_bitmap_font(sample()));
  ASSERT_TRUE(font) << font.error().message();
  EXPECT_EQ(font->glyph_metrics.size(), 2u);
  EXPECT_EQ(font->glyph_metrics.at(1), (GlyphMetrics{5, 6, 3 + 7, 4 - 8, 9, 7, -8}));
  EXPECT_EQ(bits_of(font->ascent), bits_of(12.5f));
  EXPECT_EQ(bits_of(font->line_height), bits_of(16.0f));
  EXPECT_EQ(find_glyph(*font, 66), font->glyph_metrics.at(2));
  EXPECT_EQ(find_glyph(*font, 67), std::nullopt);  // glyph 3 has no metrics
  EXPECT_EQ(find_glyph(*font, 68), std::nullopt);  // unmapped
}

TEST(BitmapFont, LaterEntriesReplaceEarlierOnesAndCodesKeepTheirLow16Bits) {
  FontDescription description = sample();
  description.glyphs.push_back({1, 12345, 0, 0, 0, 0, 0, 0, 1});
  description.chars = {{65601, 1}, {65, 2}, {-1, 1}};
  auto font = parse(write_bitmap_font(description));
  ASSERT_TRUE(font) << font.error().message();
  EXPECT_EQ(font->glyph_metrics.at(1), (GlyphMetrics{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(font->char_map, (std::map<std::uint16_t, std::int32_t>{{65, 2}, {0xFFFF, 1}}));
}

TEST(BitmapFont, TheSecondIntegerOfAGlyphRecordHasNoEffect) {
  FontDescription other = sample();
  other.glyphs[0][1] = kMin;
  EXPECT_EQ(parse(write_bitmap_font(sample()))->glyph_metrics, parse(write_bitmap_font(other))->glyph_metrics);
}

// Sums and negations that leave the 32-bit range wrap as two's complement,
// the result the font tools produced, with no undefined behaviour.
TEST(BitmapFont, MetricArithmeticWrapsIn32Bits) {
  FontDescription description;
  description.glyphs = {{7, 0, kMax, kMin, 0, 0, 1, 1, 0}, {8, 0, 0, 0, 0, 0, 0, kMin, 0}};
  auto font = parse(write_bitmap_font(description));
  ASSERT_TRUE(font) << font.error().message();
  const GlyphMetrics& first = font->glyph_metrics.at(7);
  EXPECT_EQ(bits_of(first.m2), bits_of(static_cast<float>(kMin)));  // max + 1
  EXPECT_EQ(bits_of(first.m3), bits_of(static_cast<float>(kMax)));  // min - 1
  const GlyphMetrics& second = font->glyph_metrics.at(8);
  EXPECT_EQ(bits_of(second.m3), bits_of(static_cast<float>(kMin)));  // 0 - min
  EXPECT_EQ(bits_of(second.m6), bits_of(static_cast<float>(kMin)));  // -min
}

TEST(BitmapFont, AcceptsAnyRunOfSeparatorsAndFloatWords) {
  auto font = parse(
      "GlyphMetricsMap:1,,\r\n\t1,0 ,3,4,5,6,7,8,9\fCharMapSet: 1\n65,,1 Ascent:-inf LineHeight:NaN");
  ASSERT_TRUE(font) << font.error().message();
  EXPECT_EQ(font->char_map.at(65), 1);
  EXPECT_EQ(font->ascent, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(font->line_height));
}

TEST(BitmapFont, ReportsTheSectionThatFails) {
  std::string twelve = "GlyphMetricsMap:12";
  twelve.resize(100, ' ');
  struct Case {
    std::string text;
    BitmapFontError expected;
  };
  const Case cases[] = {
      {"GlyphMetricsMap:0 CharMapSet:0 Ascent:1 LineHeight:\xC3\x28", {Kind::Utf8, {}}},
      {twelve, {Kind::Count, "GlyphMetricsMap"}},
      {"GlyphMetricsMap :0 CharMapSet:0 Ascent:1 LineHeight:1", {Kind::Missing, "GlyphMetricsMap"}},
      {"GlyphMetricsMap:0 Ascent:1 LineHeight:1", {Kind::Missing, "CharMapSet"}},
      {"GlyphMetricsMap:0 CharMapSet:0 Ascent:1", {Kind::Missing, "LineHeight"}},
      {"GlyphMetricsMap:-1 CharMapSet:0 Ascent:1 LineHeight:1", {Kind::Count, "GlyphMetricsMap"}},
      {"GlyphMetricsMap:1 1,2,3 CharMapSet:0 Ascent:1 LineHeight:1", {Kind::Number, "GlyphMetricsMap"}},
      {"GlyphMetricsMap:0 CharMapSet:1 65", {Kind::Count, "CharMapSet"}},
      {"GlyphMetricsMap:0 CharMapSet:1 65,+-1 Ascent:1 LineHeight:1", {Kind::Number, "CharMapSet"}},
      {"GlyphMetricsMap:0 CharMapSet:1 65,2147483648 Ascent:1 LineHeight:1", {Kind::Number, "CharMapSet"}},
      {"GlyphMetricsMap:0 CharMapSet:0 LineHeight:1 Ascent:", {Kind::Count, "Ascent"}},
      {"GlyphMetricsMap:0 CharMapSet:0 Ascent:0x10 LineHeight:1", {Kind::Number, "Ascent"}},
      // Vertical tab does not separate tokens.
      {"GlyphMetricsMap:0 CharMapSet:0 Ascent:1\v LineHeight:1", {Kind::Number, "Ascent"}},
  };
  for (const Case& c : cases) {
    auto font = parse(c.text);
    ASSERT_FALSE(font) << c.text;
    EXPECT_EQ(font.error(), c.expected) << c.text << ": " << font.error().message();
  }
}

TEST(BitmapFont, ErrorTextNamesTheKey) {
  EXPECT_EQ((BitmapFontError{Kind::Count, "CharMapSet"}).message(), "invalid bitmap font: Count(\"CharMapSet\")");
  EXPECT_EQ((BitmapFontError{Kind::Utf8, {}}).message(), "invalid bitmap font: Utf8");
}

}  // namespace
}  // namespace tarvo2::formats::qel::font
