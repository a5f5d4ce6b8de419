#pragma once

// FastString names of the sequel engine: short identifiers of A-Z, 0-9 and _
// that name clips, tree nodes, bones, parts and attribute records. Banks store
// them as big-endian words of six base-38 digits each (digit 0 pads, digits 1
// to 37 are "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_"); six words hold up to 36
// characters, five words up to 30.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data {

inline constexpr std::size_t kFastString36 = 36;
inline constexpr std::size_t kFastString30 = 30;
inline constexpr std::string_view kFastStringAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

// 1 to max_len bytes, each from the alphabet; otherwise
// "Invalid canonical FastString name \"...\"".
tarvo2::base::Result<void, std::string> validate_canonical_fast_string(std::string_view text,
                                                                       std::size_t max_len);

// ASCII a-z become A-Z; every other byte is kept.
std::string canonicalise_fast_string(std::string_view text);

// The text with every Unicode white-space character removed (the text is
// UTF-8; other characters are copied unchanged).
std::string remove_whitespace(std::string_view text);

enum class FastWordError { kNone, kPadding, kDigit };

// Appends the characters of one packed word to `out`. A zero digit ends the
// word; a non-zero value after it is a padding error, a digit above 37 a
// digit error.
FastWordError decode_fast_string_word(std::uint32_t word, std::string& out);

// The words of a name, for fixtures and callers that hold names as text:
// characters beyond the word count are an error of the caller (panic).
void pack_fast_string(std::string_view text, std::uint32_t* words, std::size_t word_count);

using FastString30Words = std::array<std::uint32_t, 5>;

// The engine's packing of a name into five base-38 words: letters of either
// case share digits, no byte is rejected, and packing stops at a zero byte,
// the end of the text or 30 characters.
FastString30Words pack_engine_fast_string30(std::string_view text);

}  // namespace tarvo::data
