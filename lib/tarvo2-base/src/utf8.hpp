#pragma once

// UTF-8 reading, checking, lossy decoding and writing. Every reader of text
// in the system splits bad input the same way, so names and messages do not
// depend on which reader saw them first.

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

// Where UTF-8 decoding failed, in the usual form: the length of the valid
// prefix and the length of the bad sequence (none when the text ended
// inside a sequence).
struct Utf8Failure {
  std::size_t valid_up_to = 0;
  std::optional<std::uint8_t> error_len;
  bool operator==(const Utf8Failure&) const = default;
};

// The first failure in `bytes`, or none when they are UTF-8.
std::optional<Utf8Failure> check_utf8(std::span<const std::uint8_t> bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by one
// U+FFFD, so the result does not depend on who decodes it.
std::string decode_utf8_lossy(std::span<const std::uint8_t> bytes);
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace tarvo2::base
