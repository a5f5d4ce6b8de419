#include "lib/tarvo2-formats/src/xml/text_values.hpp"
#include "lib/tarvo2-base/src/ascii_case.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarvo2::formats::xml {

namespace {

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

bool is_xml_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

std::optional<float> parse_decimal_f32(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  float sign = negative ? -1.0f : 1.0f;
  if (base::ascii_equals_ignore_case(rest, "inf") || base::ascii_equals_ignore_case(rest, "infinity")) {
    return sign * std::numeric_limits<float>::infinity();
  }
  if (base::ascii_equals_ignore_case(rest, "nan")) {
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


}  // namespace tarvo2::formats::xml