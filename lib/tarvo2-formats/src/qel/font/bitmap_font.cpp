#include "lib/tarvo2-formats/src/qel/font/bitmap_font.hpp"

#include <charconv>
#include <vector>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/xml/text_values.hpp"

namespace tarvo2::formats::qel::font {

using base::Err;
using base::Result;

namespace {

constexpr std::string_view kGlyphMetricsKey = "GlyphMetricsMap";
constexpr std::string_view kCharMapKey = "CharMapSet";
constexpr std::string_view kAscentKey = "Ascent";
constexpr std::string_view kLineHeightKey = "LineHeight";

// Vertical tab is deliberately not a separator.
bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ',';
}

// A signed 32-bit decimal with an optional sign; nothing else.
std::optional<std::int32_t> parse_i32(std::string_view token) {
  std::string_view digits = token;
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits[0] == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The tokens of one section: from just after its key's colon to the end of
// the text.
class Section {
 public:
  static Result<Section, BitmapFontError> find(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    const std::size_t colon = at == std::string_view::npos ? at : at + key.size();
    if (colon == std::string_view::npos || colon >= text.size() || text[colon] != ':') {
      return Err(BitmapFontError{BitmapFontError::Kind::Missing, key});
    }
    return Section(text.substr(colon + 1), key);
  }

  Result<std::string_view, BitmapFontError> token() {
    while (pos_ < rest_.size() && is_separator(rest_[pos_])) ++pos_;
    if (pos_ == rest_.size()) return Err(error(BitmapFontError::Kind::Count));
    const std::size_t start = pos_;
    while (pos_ < rest_.size() && !is_separator(rest_[pos_])) ++pos_;
    return rest_.substr(start, pos_ - start);
  }

  Result<std::int32_t, BitmapFontError> integer() {
    const std::optional<std::int32_t> value = parse_i32(TARVO2_TRY(token()));
    if (!value) return Err(error(BitmapFontError::Kind::Number));
    return *value;
  }

  Result<float, BitmapFontError> number() {
    const std::optional<float> value = xml::parse_decimal_f32(TARVO2_TRY(token()));
    if (!value) return Err(error(BitmapFontError::Kind::Number));
    return *value;
  }

  // A count in 0..=limit.
  Result<std::uint32_t, BitmapFontError> count(std::size_t limit) {
    const std::int32_t value = TARVO2_TRY(integer());
    if (value < 0 || static_cast<std::size_t>(value) > limit) return Err(error(BitmapFontError::Kind::Count));
    return static_cast<std::uint32_t>(value);
  }

 private:
  Section(std::string_view rest, std::string_view key) : rest_(rest), key_(key) {}
  BitmapFontError error(BitmapFontError::Kind kind) const { return BitmapFontError{kind, key_}; }

  std::string_view rest_;
  std::string_view key_;
  std::size_t pos_ = 0;
};

// The record's sums and negation wrap in 32 bits as the font tools' integer
// arithmetic did, without signed overflow.
float wrapped(std::uint32_t bits) { return static_cast<float>(static_cast<std::int32_t>(bits)); }
std::uint32_t bits(std::int32_t value) { return static_cast<std::uint32_t>(value); }

GlyphMetrics metrics_of(const std::int32_t (&a)[9]) {
  // a[0] is the glyph id and a[1] is not used.
  GlyphMetrics m;
  m.m0 = static_cast<float>(a[4]);
  m.m1 = static_cast<float>(a[5]);
  m.m2 = wrapped(bits(a[2]) + bits(a[6]));
  m.m3 = wrapped(bits(a[3]) - bits(a[7]));
  m.m4 = static_cast<float>(a[8]);
  m.m5 = static_cast<float>(a[6]);
  m.m6 = wrapped(0u - bits(a[7]));
  return m;
}

}  // namespace

std::string BitmapFontError::debug_form() const {
  const char* name = "Utf8";
  switch (kind) {
    case Kind::Utf8: return name;
    case Kind::Missing: name = "Missing"; break;
    case Kind::Number: name = "Number"; break;
    case Kind::Count: name = "Count"; break;
  }
  return std::string(name) + "(\"" + std::string(key) + "\")";
}

std::string BitmapFontError::message() const { return "invalid bitmap font: " + debug_form(); }

Result<BitmapFont, BitmapFontError> parse_ui_font(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::is_valid_utf8(text)) return Err(BitmapFontError{BitmapFontError::Kind::Utf8, {}});
  BitmapFont font;

  Section glyphs = TARVO2_TRY(Section::find(text, kGlyphMetricsKey));
  const std::uint32_t glyph_count = TARVO2_TRY(glyphs.count(text.size() / 9));
  for (std::uint32_t g = 0; g < glyph_count; ++g) {
    std::int32_t record[9];
    for (std::int32_t& value : record) value = TARVO2_TRY(glyphs.integer());
    font.glyph_metrics.insert_or_assign(record[0], metrics_of(record));
  }

  Section chars = TARVO2_TRY(Section::find(text, kCharMapKey));
  const std::uint32_t pair_count = TARVO2_TRY(chars.count(text.size() / 2));
  for (std::uint32_t p = 0; p < pair_count; ++p) {
    const std::int32_t code = TARVO2_TRY(chars.integer());
    const std::int32_t glyph = TARVO2_TRY(chars.integer());
    font.char_map.insert_or_assign(static_cast<std::uint16_t>(bits(code)), glyph);
  }

  Section ascent = TARVO2_TRY(Section::find(text, kAscentKey));
  font.ascent = TARVO2_TRY(ascent.number());
  Section line_height = TARVO2_TRY(Section::find(text, kLineHeightKey));
  font.line_height = TARVO2_TRY(line_height.number());
  return font;
}

std::optional<GlyphMetrics> find_glyph(const BitmapFont& font, std::uint16_t code) {
  const auto glyph = font.char_map.find(code);
  if (glyph == font.char_map.end()) return std::nullopt;
  const auto metrics = font.glyph_metrics.find(glyph->second);
  if (metrics == font.glyph_metrics.end()) return std::nullopt;
  return metrics->second;
}

}  // namespace tarvo2::formats::qel::font
