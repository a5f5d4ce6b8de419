#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::lua {

namespace {

bool is_blank(unsigned char c) { return (c >= 9 && c <= 13) || c == 32; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// digits [. digits] (at least one digit) [e [+-] digits]
bool is_decimal_literal(std::string_view s) {
  size_t i = 0, n = s.size(), mantissa_digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < n && s[i] == 'e') {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

}  // namespace

std::optional<float> lua_str_to_number(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_blank(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && is_blank(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty() || !lua_is_valid_utf8(s)) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::string_view h = s.substr(2);
    if (h.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : h) {
      int d = hex_value(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFull) v = 0x100000000ull;  // saturates below
    }
    auto u = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    if (negative) u = 0u - u;
    return static_cast<float>(u);
  }
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (lower == "nan") {
    float nan = std::numeric_limits<float>::quiet_NaN();
    return negative ? -nan : nan;
  }
  for (char c : lower) {
    if (!(is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e')) return std::nullopt;
  }
  if (!(is_digit(lower[0]) || lower[0] == '.')) return std::nullopt;
  if (!is_decimal_literal(lower)) return std::nullopt;
  double d = 0;
  auto [ptr, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), d,
                                   std::chars_format::general);
  if (ec != std::errc() || ptr != lower.data() + lower.size()) {
    // Out of range: strtod gives the correctly rounded infinity or zero.
    d = std::strtod(lower.c_str(), nullptr);
  }
  if (negative) d = -d;
  return static_cast<float>(d);
}

NumberDigits lua_number_digits(double x) {
  NumberDigits r;
  r.negative = std::signbit(x);
  double a = std::fabs(x);
  // A double that came from a float has at most 112 significant digits; any
  // other double at most 767.
  bool from_float = static_cast<double>(static_cast<float>(a)) == a;
  int precision = from_float ? 119 : 1100;
  char buf[1200];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t epos = text.find('e');
  r.digits.reserve(epos);
  for (size_t i = 0; i < epos; ++i) {
    if (is_digit(text[i])) r.digits.push_back(static_cast<uint8_t>(text[i] - '0'));
  }
  int exp = 0;
  std::string_view et = text.substr(epos + 1);
  bool eneg = et[0] == '-';
  std::from_chars(et.data() + 1, et.data() + et.size(), exp);
  r.exponent = eneg ? -exp : exp;
  while (r.digits.size() > 1 && r.digits.back() == 0) r.digits.pop_back();
  return r;
}

void round_number_digits(std::vector<uint8_t>& digits, int32_t& exponent, uint64_t n) {
  if (n == 0) {
    bool up = !digits.empty() && digits[0] >= 5;
    digits.clear();
    if (up) {
      digits.push_back(1);
      ++exponent;
    }
    return;
  }
  if (digits.size() > n) {
    bool up = digits[n] >= 5;
    digits.resize(n);
    if (up) {
      size_t i = n;
      while (i > 0) {
        --i;
        if (digits[i] == 9) {
          digits[i] = 0;
        } else {
          ++digits[i];
          break;
        }
        if (i == 0) {
          digits.assign(1, 1);
          ++exponent;
          // Every kept digit was 9: the single digit 1, padded below.
          break;
        }
      }
    }
  }
  if (digits.size() < n) digits.resize(n, 0);
}

std::optional<std::string_view> lua_format_special(double x) {
  if (std::isnan(x)) return std::signbit(x) ? "-1.#IND" : "1.#QNAN";
  if (std::isinf(x)) return x > 0 ? "1.#INF" : "-1.#INF";
  return std::nullopt;
}

void push_exponent_suffix(std::string& out, int32_t exponent, bool upper) {
  out.push_back(upper ? 'E' : 'e');
  out.push_back(exponent < 0 ? '-' : '+');
  std::string digits = std::to_string(exponent < 0 ? -static_cast<int64_t>(exponent) : exponent);
  if (digits.size() < 3) out.append(3 - digits.size(), '0');
  out += digits;
}

void push_digit_chars(std::string& out, const std::vector<uint8_t>& digits, size_t from,
                      size_t to) {
  for (size_t i = from; i < to && i < digits.size(); ++i) out.push_back(static_cast<char>('0' + digits[i]));
}

namespace {

std::string format_exponent_digits(const NumberDigits& nd, bool is_zero, uint64_t p, bool upper) {
  std::string out;
  if (nd.negative) out.push_back('-');
  if (is_zero) {
    out.push_back('0');
    if (p > 0) {
      out.push_back('.');
      out.append(p, '0');
    }
    push_exponent_suffix(out, 0, upper);
    return out;
  }
  std::vector<uint8_t> d = nd.digits;
  int32_t e = nd.exponent;
  round_number_digits(d, e, p + 1);
  out.push_back(static_cast<char>('0' + d[0]));
  if (p > 0) {
    out.push_back('.');
    push_digit_chars(out, d, 1, d.size());
  }
  push_exponent_suffix(out, e, upper);
  return out;
}

std::string format_fixed_digits(const NumberDigits& nd, bool is_zero, int64_t p) {
  std::string out;
  if (nd.negative) out.push_back('-');
  if (is_zero) {
    out.push_back('0');
    if (p > 0) {
      out.push_back('.');
      out.append(static_cast<size_t>(p), '0');
    }
    return out;
  }
  std::vector<uint8_t> d = nd.digits;
  int64_t e = nd.exponent;
  if (e + p >= 0) {
    int32_t e32 = static_cast<int32_t>(e);
    round_number_digits(d, e32, static_cast<uint64_t>(e + p + 1));
    e = e32;
  } else if (e + p == -1) {
    bool up = d[0] >= 5;
    d.clear();
    if (up) {
      d.push_back(1);
      ++e;
    }
  } else {
    d.clear();
  }
  auto digit_at = [&](int64_t pos) -> char {
    if (pos < 0 || pos >= static_cast<int64_t>(d.size())) return '0';
    return static_cast<char>('0' + d[static_cast<size_t>(pos)]);
  };
  if (e < 0) {
    out.push_back('0');
  } else {
    for (int64_t pos = 0; pos <= e; ++pos) out.push_back(digit_at(pos));
  }
  if (p > 0) {
    out.push_back('.');
    for (int64_t pos = e + 1; pos <= e + p; ++pos) out.push_back(digit_at(pos));
  }
  return out;
}

void strip_trailing_zeros(std::string& s) {
  size_t epos = s.find_first_of("eE");
  std::string mant = s.substr(0, epos);
  std::string exp = epos == std::string::npos ? std::string() : s.substr(epos);
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  s = mant + exp;
}

// Digits of x to 20 significant places for rounding to n <= 14 digits, or
// none when digit n onward reads 5 then zeros: that may be an exact tie, or a
// rounding carry of the 20-digit text, and only the exact digits decide.
// Rounding to n digits from these is exact in every other case.
std::optional<NumberDigits> short_digits(double x, uint64_t n) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 19);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t epos = text.find('e');
  NumberDigits nd;
  nd.negative = std::signbit(x);
  for (size_t i = 0; i < epos; ++i) {
    if (is_digit(text[i])) nd.digits.push_back(static_cast<uint8_t>(text[i] - '0'));
  }
  if (nd.digits.size() != 20) return std::nullopt;
  bool tie_like = nd.digits[n] == 5;
  for (size_t i = n + 1; i < 20 && tie_like; ++i) tie_like = nd.digits[i] == 0;
  if (tie_like) return std::nullopt;
  int exp = 0;
  std::from_chars(text.data() + epos + 2, text.data() + text.size(), exp);
  nd.exponent = text[epos + 1] == '-' ? -exp : exp;
  while (nd.digits.size() > 1 && nd.digits.back() == 0) nd.digits.pop_back();
  return nd;
}

std::string format_general_digits(double x, uint64_t p, bool upper) {
  if (auto special = lua_format_special(x)) return std::string(*special);
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  uint64_t rounded_to = p == 0 ? 1 : p;
  std::optional<NumberDigits> fast = rounded_to <= 14 ? short_digits(x, rounded_to) : std::nullopt;
  NumberDigits nd = fast ? std::move(*fast) : lua_number_digits(x);
  uint64_t P = p == 0 ? 1 : p;
  std::vector<uint8_t> d = nd.digits;
  int32_t X = nd.exponent;
  round_number_digits(d, X, P);
  std::string out;
  if (X < -4 || static_cast<int64_t>(X) >= static_cast<int64_t>(P)) {
    out = format_exponent_digits(nd, false, P - 1, upper);
  } else {
    out = format_fixed_digits(nd, false, static_cast<int64_t>(P) - 1 - X);
  }
  strip_trailing_zeros(out);
  return out;
}

}  // namespace

std::string lua_format_exponent(double x, int64_t precision, bool upper) {
  if (auto special = lua_format_special(x)) return std::string(*special);
  uint64_t p = precision < 0 ? 0 : static_cast<uint64_t>(precision);
  if (x == 0) {
    NumberDigits nd;
    nd.negative = std::signbit(x);
    return format_exponent_digits(nd, true, p, upper);
  }
  return format_exponent_digits(lua_number_digits(x), false, p, upper);
}

std::string lua_format_fixed(double x, int64_t precision) {
  if (auto special = lua_format_special(x)) return std::string(*special);
  int64_t p = precision < 0 ? 0 : precision;
  if (p > 2147483647) p = 2147483647;
  if (x == 0) {
    NumberDigits nd;
    nd.negative = std::signbit(x);
    return format_fixed_digits(nd, true, p);
  }
  return format_fixed_digits(lua_number_digits(x), false, p);
}

std::string lua_format_general(double x, int64_t precision, bool upper) {
  return format_general_digits(x, precision < 0 ? 0 : static_cast<uint64_t>(precision), upper);
}

std::string lua_number_to_string(float x) {
  // Integers below 1e14 print as themselves under 14 significant digits.
  if (x == std::trunc(x) && std::fabs(x) < 1e14f && x != 0.0f) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(x));
    return std::string(buf, res.ptr);
  }
  return lua_format_general(static_cast<double>(x), 14, false);
}

std::string format_pad_width(std::string text, std::string_view flags, uint64_t width,
                             bool numeric) {
  if (text.size() >= width) return text;
  size_t d = static_cast<size_t>(width - text.size());
  if (flags.find('-') != std::string_view::npos) {
    text.append(d, ' ');
    return text;
  }
  if (numeric && flags.find('0') != std::string_view::npos) {
    size_t at = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) at = 1;
    if (text.size() >= at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
      at += 2;
    }
    text.insert(at, d, '0');
    return text;
  }
  text.insert(0, d, ' ');
  return text;
}

std::array<std::string, 4> split_four_fields(std::string_view text) {
  std::array<std::string, 4> out;
  size_t field = 0, start = 0;
  for (size_t i = 0; i <= text.size() && field < 4; ++i) {
    if (i == text.size() || text[i] == ',') {
      out[field++] = std::string(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace tarvo2::core::lua
