// Arbitrary bytes as a bitmap font description; every mapped character is
// looked up. With TARVO2_FUZZ_SEED_DIR set, the first run writes seed fonts
// built by the fixture writer into that folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "lib/tarvo2-formats/src/qel/font/bitmap_font.hpp"
#include "lib/tarvo2-formats/testing/font_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::qel::font;

namespace {

void write_seeds(const std::string& dir) {
  testing::FontDescription font;
  font.glyphs = {{1, 0, 3, 4, 5, 6, 7, 8, 9}, {2, 0, 2147483647, -2147483647 - 1, 0, 0, 1, 1, 10}};
  font.chars = {{65, 1}, {66, 2}, {65601, 2}};
  font.ascent = "12.5";
  font.line_height = "1e1";
  std::ofstream(dir + "/font.bmpFont") << testing::write_bitmap_font(font);
  std::ofstream(dir + "/empty.bmpFont") << "GlyphMetricsMap:0,CharMapSet:0,Ascent:inf,LineHeight:-0";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto font = parse_ui_font(std::span<const std::uint8_t>(data, size));
  if (!font) {
    (void)font.error().message();
    return 0;
  }
  if (font->glyph_metrics.size() > size / 9 + 1 || font->char_map.size() > size / 2 + 1) std::abort();
  for (const auto& [code, glyph] : font->char_map) {
    const auto metrics = find_glyph(*font, code);
    if (metrics.has_value() != font->glyph_metrics.contains(glyph)) std::abort();
  }
  return 0;
}
