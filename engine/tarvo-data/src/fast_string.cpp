#include "engine/tarvo-data/src/fast_string.hpp"

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo::data {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

constexpr std::uint32_t kFirstDivisor = 79235168;  // 38^5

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
  std::uint32_t divisor = kFirstDivisor;
  for (int i = 0; i < 6; ++i) {
    if (word < divisor) {
      if (word == 0) return FastWordError::kNone;
      return FastWordError::kPadding;
    }
    const std::uint32_t digit = word / divisor;
    if (digit > 37) return FastWordError::kDigit;
    out.push_back(kFastStringAlphabet[digit - 1]);
    word %= divisor;
    divisor /= 38;
  }
  return FastWordError::kNone;
}

void pack_fast_string(std::string_view text, std::uint32_t* words, std::size_t word_count) {
  if (text.size() > word_count * 6) tarvo2::base::panic("FastString longer than its words");
  for (std::size_t w = 0; w < word_count; ++w) {
    std::uint32_t value = 0;
    for (std::size_t d = 0; d < 6; ++d) {
      const std::size_t at = w * 6 + d;
      std::uint32_t digit = 0;
      if (at < text.size()) {
        const auto pos = kFastStringAlphabet.find(text[at]);
        if (pos == std::string_view::npos)
          tarvo2::base::panic("character outside FastString alphabet");
        digit = static_cast<std::uint32_t>(pos) + 1;
      }
      value = value * 38 + digit;
    }
    words[w] = value;
  }
}

}  // namespace tarvo::data
