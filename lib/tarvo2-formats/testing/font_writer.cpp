#include "lib/tarvo2-formats/testing/font_writer.hpp"

namespace tarvo2::formats::testing {

std::string write_bitmap_font(const FontDescription& font) {
  std::string out = "GlyphMetricsMap:" + std::to_string(font.glyphs.size()) + "\n";
  for (const auto& glyph : font.glyphs) {
    for (std::size_t i = 0; i < glyph.size(); ++i) out += (i ? "," : "") + std::to_string(glyph[i]);
    out += "\n";
  }
  out += "CharMapSet:" + std::to_string(font.chars.size()) + "\n";
  for (const auto& [code, glyph] : font.chars) out += std::to_string(code) + "," + std::to_string(glyph) + "\n";
  out += "Ascent:" + font.ascent + "\nLineHeight:" + font.line_height + "\n";
  return out;
}

}  // namespace tarvo2::formats::testing
