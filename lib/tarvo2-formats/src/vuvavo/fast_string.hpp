#pragma once

// Packed base-38 names of the animation databases. A name's characters are
// digits 1 to 37 (0-9, then letters of either case, then '_'); six digits
// fill one 32-bit word, the first character most significant, and digit 0
// pads only the end. FastString30 is five words, FastString36 six; in files
// each word is big-endian and the words follow each other with no length.
// Names always unpack to lower case, and only the canonical form (no
// character after padding) is accepted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vuvavo_error.hpp"

namespace tarvo2::formats::vuvavo {

using FastString30 = std::array<std::uint32_t, 5>;
using FastString36 = std::array<std::uint32_t, 6>;

// The largest valid word, 38^6 - 1.
inline constexpr std::uint32_t kMaxFastStringWord = 3010936383u;

// The digit of one byte, or none for a byte outside the alphabet.
std::optional<std::uint8_t> base38_char_code(std::uint8_t byte);

// Digits 1-37 as '0'-'9', 'a'-'z', '_'; any other digit is a broken
// invariant (callers validate first).
char fast_string_digit_char(std::uint32_t digit);

// The six digits of a word, most significant first.
VuvavoResult<std::array<std::uint8_t, 6>> split_fast_string_word(std::uint32_t word);

// Unpacks words of any count (capacity = 6 per word).
VuvavoResult<std::string> decode_fast_string_words(std::span<const std::uint32_t> words);
VuvavoResult<std::string> decode_fast_string30(const FastString30& words);
VuvavoResult<std::string> decode_fast_string36(const FastString36& words);

// The words stored big-endian at `offset`; the first word that does not fit
// is Truncated at its own offset, size 4.
VuvavoResult<FastString30> read_fast_string30(std::span<const std::uint8_t> bytes,
                                              std::size_t offset);
VuvavoResult<FastString36> read_fast_string36(std::span<const std::uint8_t> bytes,
                                              std::size_t offset);

// A table of `count` names of 20 (or 24) bytes, each unpacked.
VuvavoResult<std::vector<std::string>> read_fast_string30_array(std::span<const std::uint8_t> bytes,
                                                                std::size_t offset,
                                                                std::uint64_t count);
VuvavoResult<std::vector<std::string>> read_fast_string36_array(std::span<const std::uint8_t> bytes,
                                                                std::size_t offset,
                                                                std::uint64_t count);

// The inverse of decoding: at most 30 (36) bytes of the alphabet.
VuvavoResult<FastString30> pack_fast_string30(std::string_view text);
VuvavoResult<FastString36> pack_fast_string36(std::string_view text);

}  // namespace tarvo2::formats::vuvavo
