#pragma once

// Bitmap font descriptions of the UI movies: a text file beside each glyph
// atlas giving every glyph's metrics, the mapping from character codes to
// glyphs, and the font's ascent and line height. Text layout looks glyphs up
// with find_glyph.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::qel::font {

// Placement of one glyph; m4 is its advance.
struct GlyphMetrics {
  float m0 = 0;
  float m1 = 0;
  float m2 = 0;
  float m3 = 0;
  float m4 = 0;
  float m5 = 0;
  float m6 = 0;
  bool operator==(const GlyphMetrics&) const = default;
};

struct BitmapFont {
  std::map<std::int32_t, GlyphMetrics> glyph_metrics;  // by glyph id
  std::map<std::uint16_t, std::int32_t> char_map;      // character code -> glyph id
  float ascent = 0;
  float line_height = 0;
};

struct BitmapFontError {
  enum class Kind : std::uint8_t {
    Utf8,     // the file is not UTF-8
    Missing,  // the key is absent or not followed directly by ":"
    Number,   // a token of the key's section is not a number
    Count,    // a count is out of range, or the section ran out of numbers
  };
  Kind kind = Kind::Utf8;
  std::string_view key;  // empty for Utf8

  // "Utf8", "Count(\"GlyphMetricsMap\")"
  std::string debug_form() const;
  // "invalid bitmap font: " followed by the debug form.
  std::string message() const;
  bool operator==(const BitmapFontError&) const = default;
};

base::Result<BitmapFont, BitmapFontError> parse_ui_font(std::span<const std::uint8_t> bytes);

// The metrics of the glyph a character maps to; none when the character is
// unmapped or its glyph has no metrics.
std::optional<GlyphMetrics> find_glyph(const BitmapFont& font, std::uint16_t code);

}  // namespace tarvo2::formats::qel::font
