#pragma once

// Small checks and conversions of text values shared by the readers of the
// game's text files (stream tiles, boundaries, location tables): trimming
// and decimal floats in the one syntax those files use.

#include <optional>
#include <string_view>

#include "lib/tarvo2-base/src/white_space.hpp"

namespace tarvo2::formats::xml {

// Space, tab, line feed and carriage return only (XML's white space).
bool is_xml_whitespace(std::string_view text);

// `text` without Unicode white space (the White_Space property) at either
// end. `text` must be valid UTF-8.
inline std::string_view trim_unicode_whitespace(std::string_view text) {
  return base::trim_white_space(text);
}

// A 32-bit float, correctly rounded, from the whole of `text`: an optional
// sign, then digits with an optional fraction and exponent ("1", "1.", ".5",
// "2.5e-3"), or one of the words inf, infinity and nan in any case. Nothing
// else is accepted: no white space, no hexadecimal, no digit separators.
// Values beyond the float range become infinities, values below it zeros.
std::optional<float> parse_decimal_f32(std::string_view text);

}  // namespace tarvo2::formats::xml