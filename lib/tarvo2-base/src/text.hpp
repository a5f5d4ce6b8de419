#pragma once

// Small text rules shared by the parsers of settings, switches, command
// lines and file names: UTF-8 reading, writing and validity, Unicode white
// space and the plain unsigned decimal number form (an optional single "+",
// then ASCII digits only).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvo2::base {

// One UTF-8 sequence read at a position inside the bytes.
struct Utf8Sequence {
  char32_t code_point = 0;  // set when valid
  // Bytes taken: the whole sequence when valid, else the maximal ill-formed
  // subpart (at least one byte), so every decoder splits bad input the same way.
  std::size_t length = 0;
  bool valid = false;
  // Ill-formed only because the bytes end inside an otherwise good sequence.
  bool cut_short = false;
};

// `pos` must be inside `bytes`. Overlong forms, surrogates and values past
// U+10FFFF are ill-formed.
Utf8Sequence read_utf8_sequence(std::span<const std::uint8_t> bytes, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by one
// U+FFFD, so the result does not depend on who decodes it.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// White space as Unicode defines it: ASCII white space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space from both ends. The text must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// ASCII letter case only: A to Z fold to a to z, every other byte stays.
std::string ascii_lower(std::string_view text);
bool ascii_equals_ignore_case(std::string_view a, std::string_view b);

// "+12" and "12" are 12; "", "+", "-1", " 1", "1 " and values past the
// width are none.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace tarvo2::base
