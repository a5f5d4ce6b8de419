#include "lib/tarvo2-formats/src/xml/text_values.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvo2::formats {

namespace {

std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes the code point at `i` of valid UTF-8 text; sets `length`.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  std::uint8_t b = byte_at(text, i);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra && i + k < text.size(); ++k) {
    cp = (cp << 6) | (byte_at(text, i + k) & 0x3F);
  }
  length = extra + 1;
  return cp;
}

bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal number that the float range cannot hold is large (as
// opposed to tiny): the decimal exponent of its first significant digit.
bool is_above_one(std::string_view mantissa, std::string_view exponent) {
  long long magnitude = 0;
  std::size_t dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : mantissa.substr(dot + 1);
  std::size_t first = whole.find_first_not_of('0');
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first);
  } else {
    std::size_t zeros = fraction.find_first_not_of('0');
    magnitude = -static_cast<long long>(zeros == std::string_view::npos ? 0 : zeros);
  }
  long long exp = 0;
  bool negative = false;
  std::size_t i = 0;
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
    negative = exponent[0] == '-';
    i = 1;
  }
  constexpr long long kCap = 1'000'000'000;  // far past any float exponent
  for (; i < exponent.size(); ++i) {
    exp = exp * 10 + (exponent[i] - '0');
    if (exp > kCap) exp = kCap;
  }
  return magnitude + (negative ? -exp : exp) > 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::uint8_t b = byte_at(text, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lo = 0xA0;  // overlong
      if (b == 0xED) hi = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lo = 0x90;  // overlong
      if (b == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    std::uint8_t second = byte_at(text, i + 1);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if (!is_continuation(byte_at(text, i + k))) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool is_xml_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_unicode_whitespace(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(text, start))) --start;
    std::size_t length = 0;
    if (!is_unicode_whitespace(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<float> parse_decimal_f32(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  float sign = negative ? -1.0f : 1.0f;
  if (ascii_equals_ignore_case(rest, "inf") || ascii_equals_ignore_case(rest, "infinity")) {
    return sign * std::numeric_limits<float>::infinity();
  }
  if (ascii_equals_ignore_case(rest, "nan")) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
  }
  // The grammar is checked here; from_chars alone would take "nan(...)" and
  // hexadecimal-looking forms it should not.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  std::size_t mantissa_end = i;
  std::size_t exponent_begin = i;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    exponent_begin = i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;

  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    std::string_view mantissa = rest.substr(0, mantissa_end);
    std::string_view exponent =
        mantissa_end == rest.size() ? std::string_view() : rest.substr(exponent_begin);
    value = is_above_one(mantissa, exponent) ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || ptr != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return sign * value;
}

bool ascii_equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tarvo2::formats
