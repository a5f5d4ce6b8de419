#pragma once

// Small text rules shared by the parsers of settings, switches and command
// lines: UTF-8 validity, Unicode white-space trimming and the plain unsigned
// decimal number form (an optional single "+", then ASCII digits only).

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo2::base {

bool is_valid_utf8(std::string_view text);

// Removes white space as Unicode defines it (ASCII white space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
// from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// "+12" and "12" are 12; "", "+", "-1", " 1", "1 " and values past the
// width are none.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace tarvo2::base
