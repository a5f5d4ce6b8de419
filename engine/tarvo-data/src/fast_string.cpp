#include "engine/tarvo-data/src/fast_string.hpp"

#include <algorithm>

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo::data {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

// Place values of a word's six digits, most significant first.
constexpr std::array<std::uint32_t, 6> kPlace = {79235168, 2085136, 54872, 1444, 38, 1};

// Adds the digits of `text` into words[0], words[1], ... six to a word. The
// sum wraps: the engine's digits of stray bytes may be out of range.
template <typename DigitOf>
void add_digits(std::string_view text, std::uint32_t* words, DigitOf digit_of) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    words[at / 6] += digit_of(text[at]) * kPlace[at % 6];
  }
}

// Signed-byte digits: letters of either case match; other bytes collide or go
// negative, as the engine computes them.
std::uint32_t engine_digit(char byte) {
  const int c = static_cast<signed char>(byte);
  int digit = 0;
  if (c > 96) {
    digit = c - 86;
  } else if (c >= 91) {
    digit = c - 58;
  } else if (c >= 58) {
    digit = c - 54;
  } else {
    digit = c - 47;
  }
  return static_cast<std::uint32_t>(digit);
}

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The code point starting at text[i] and its length; invalid UTF-8 reads as
// one byte that is not white space.
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= text.size()) return -1;
    const auto b = static_cast<std::uint8_t>(text[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) return {b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    const int c1 = cont(1);
    if (c1 >= 0) return {((b0 & 0x1Fu) << 6) | static_cast<std::uint32_t>(c1), 2};
  } else if ((b0 & 0xF0) == 0xE0) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      return {((b0 & 0x0Fu) << 12) | (static_cast<std::uint32_t>(c1) << 6) |
                  static_cast<std::uint32_t>(c2),
              3};
    }
  }
  return {0xFFFFFFFFu, 1};
}

bool is_unicode_white_space(std::uint32_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

Result<void, std::string> validate_canonical_fast_string(std::string_view text,
                                                         std::size_t max_len) {
  bool valid = !text.empty() && text.size() <= max_len;
  for (const char c : text) valid = valid && in_alphabet(c);
  if (!valid) return Err("Invalid canonical FastString name " + tarvo2::base::debug(text));
  return Ok{};
}

std::string canonicalise_fast_string(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string remove_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [code, length] = next_code_point(text, i);
    if (!is_unicode_white_space(code)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

FastWordError decode_fast_string_word(std::uint32_t word, std::string& out) {
  for (const std::uint32_t divisor : kPlace) {
    if (word < divisor) {
      if (word == 0) return FastWordError::kNone;
      return FastWordError::kPadding;
    }
    const std::uint32_t digit = word / divisor;
    if (digit > 37) return FastWordError::kDigit;
    out.push_back(kFastStringAlphabet[digit - 1]);
    word %= divisor;
  }
  return FastWordError::kNone;
}

void pack_fast_string(std::string_view text, std::uint32_t* words, std::size_t word_count) {
  if (text.size() > word_count * 6) tarvo2::base::panic("FastString longer than its words");
  std::fill(words, words + word_count, 0u);
  add_digits(text, words, [](char c) {
    const auto pos = kFastStringAlphabet.find(c);
    if (pos == std::string_view::npos) tarvo2::base::panic("character outside FastString alphabet");
    return static_cast<std::uint32_t>(pos) + 1;
  });
}

FastString30Words pack_engine_fast_string30(std::string_view text) {
  FastString30Words words{};
  const std::size_t end = std::min({text.find('\0'), text.size(), kFastString30});
  add_digits(text.substr(0, end), words.data(), engine_digit);
  return words;
}

}  // namespace tarvo::data
