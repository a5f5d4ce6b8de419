#pragma once

// White space as Unicode defines it, for parsers of settings, switches and
// command lines that trim what a person typed.

#include <string_view>

namespace tarvo2::base {

// ASCII white space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

}  // namespace tarvo2::base
