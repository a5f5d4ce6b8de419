#pragma once

// Writes bitmap font descriptions for tests from readable values: one line
// per glyph record and per character pair, numbers separated by commas.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvo2::formats::testing {

struct FontDescription {
  // Glyph id, an unused integer, then the seven integers metrics come from.
  std::vector<std::array<std::int32_t, 9>> glyphs;
  std::vector<std::pair<std::int32_t, std::int32_t>> chars;  // code, glyph id
  std::string ascent = "12";                                  // written as given
  std::string line_height = "16";
};

std::string write_bitmap_font(const FontDescription& font);

}  // namespace tarvo2::formats::testing
