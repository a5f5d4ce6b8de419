#include "lib/tarvo2-core/src/challenge/lua/lua_number.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-core/src/challenge/lua/lua_value.hpp"

namespace tarvo2::core::challenge::lua {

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
  if (s.empty() || !base::is_valid_utf8(s)) return std::nullopt;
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
  // A lower-case copy, NUL-terminated for strtod; number texts are short
  // enough for the stack.
  char small[64];
  std::string large;
  char* copy = small;
  if (s.size() >= sizeof small) {
    large.resize(s.size());
    copy = large.data();
  }
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    copy[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  copy[s.size()] = '\0';
  const std::string_view lower(copy, s.size());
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
    d = std::strtod(copy, nullptr);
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

namespace {

// Every conversion below works on ASCII digits in one stack buffer and
// appends its text to the caller's buffer: number texts are short, and
// formatting them must not cost heap traffic.

__extension__ typedef unsigned __int128 Uint128;

// Decimal digits of |x|: the first non-zero, trailing zeros dropped, none for
// zero; `exponent` is the power of ten of the first digit. Rounding may leave
// trailing zeros, which read the same as missing digits. Room for the exact
// digits of any double (at most 767 significant, written with 1100 places).
struct Digits {
  char text[1200];
  size_t count = 0;
  int32_t exponent = 0;
};

// Decimal text of v; returns its length (at most 39).
size_t write_decimal(char* out, Uint128 v) {
  constexpr uint64_t kTenToNineteen = 10000000000000000000ull;
  if ((v >> 64) == 0) {
    return static_cast<size_t>(std::to_chars(out, out + 20, static_cast<uint64_t>(v)).ptr - out);
  }
  size_t n = write_decimal(out, v / kTenToNineteen);
  auto low = static_cast<uint64_t>(v % kTenToNineteen);
  for (size_t i = 19; i-- > 0;) {
    out[n + i] = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  return n + 19;
}

void drop_trailing_zeros(Digits& d) {
  while (d.count > 1 && d.text[d.count - 1] == '0') --d.count;
}

// |f| = m * 2^q, m odd below 2^24 (or zero).
struct FloatBits {
  uint64_t m;
  int32_t q;
};

FloatBits decode_float(float f) {
  uint32_t bits = std::bit_cast<uint32_t>(f) & 0x7fffffffu;
  FloatBits b{bits & 0x7fffffu, -149};
  if (bits >> 23 != 0) {
    b.m |= 0x800000u;
    b.q = static_cast<int32_t>(bits >> 23) - 150;
  }
  if (b.m != 0) {
    int zeros = std::countr_zero(b.m);
    b.m >>= zeros;
    b.q += zeros;
  }
  return b;
}

constexpr auto kPowersOfTen = [] {
  std::array<uint64_t, 20> table{1};
  for (size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 10;
  return table;
}();

// Writes exactly `count` digits of v (the low ones) ending at `end`.
void write_digits_before(char* end, uint64_t v, int64_t count) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (count == 1) *--end = static_cast<char>('0' + v % 10);
}

int64_t decimal_length(uint64_t v) {
  int64_t n = 1;
  while (n < 20 && v >= kPowersOfTen[static_cast<size_t>(n)]) ++n;
  return n;
}

// The fast paths below write at most this many bytes.
constexpr size_t kFastTextMax = 48;

// %.Nf of a non-zero float straight from its integer part and its first
// N + 1 decimals, the last of which decides the rounding alone: the common
// case of an integer part below 2^64, N below 19 and a fraction of at most
// 63 bits. Returns the end of the text, or null otherwise.
char* write_fixed_float(char* out, float f, int64_t p) {
  if (p > 18) return nullptr;
  const auto [m, q] = decode_float(f);
  if (m == 0 || q > 40 || q < -63) return nullptr;
  uint64_t integer = q >= 0 ? m << q : m >> -q;
  uint64_t decimals = 0;
  if (q < 0) {
    const int shift = -q;
    const uint64_t fraction = m & ((uint64_t{1} << shift) - 1);
    const auto first = static_cast<uint64_t>(
        (Uint128{fraction} * kPowersOfTen[static_cast<size_t>(p + 1)]) >> shift);
    decimals = first / 10 + (first % 10 >= 5 ? 1 : 0);
    if (decimals == kPowersOfTen[static_cast<size_t>(p)]) {
      ++integer;
      decimals = 0;
    }
  }
  if (std::signbit(f)) *out++ = '-';
  const int64_t length = decimal_length(integer);
  out += length;
  write_digits_before(out, integer, length);
  if (p > 0) {
    *out++ = '.';
    out += p;
    write_digits_before(out, decimals, p);
  }
  return out;
}

// %.Pg of a non-zero float in fixed notation straight from its first P + 1
// significant digits, the last of which decides the rounding alone: the
// common case of a fraction of at most 63 bits, P below 18 and a rounding
// place after the point. Returns the end of the text, or null otherwise.
char* write_general_float(char* out, float f, int64_t p) {
  if (p > 17) return nullptr;
  const auto [m, q] = decode_float(f);
  if (m == 0 || q >= 0 || q < -63) return nullptr;
  const int shift = -q;
  const uint64_t integer = m >> shift;
  const uint64_t fraction = m & ((uint64_t{1} << shift) - 1);
  // The first n decimals of the fraction, truncated; n <= 19.
  auto decimals = [&](int64_t n) {
    return static_cast<uint64_t>((Uint128{fraction} * kPowersOfTen[static_cast<size_t>(n)]) >>
                                 shift);
  };
  int64_t exponent;
  uint64_t digits;
  if (integer != 0) {
    const int64_t length = decimal_length(integer);
    const int64_t places = p + 1 - length;
    if (places < 1) return nullptr;
    exponent = length - 1;
    digits = integer * kPowersOfTen[static_cast<size_t>(places)] + decimals(places);
  } else {
    const uint64_t first = decimals(19);
    if (first == 0) return nullptr;
    const int64_t zeros = 19 - decimal_length(first);
    // Below 1e-5 even a carry leaves exponent notation.
    if (zeros > 4 || zeros + p + 1 > 19) return nullptr;
    exponent = -(zeros + 1);
    digits = decimals(zeros + p + 1);
  }
  uint64_t rounded = digits / 10 + (digits % 10 >= 5 ? 1 : 0);
  if (rounded == kPowersOfTen[static_cast<size_t>(p)]) {
    rounded = kPowersOfTen[static_cast<size_t>(p - 1)];
    ++exponent;
  }
  if (exponent < -4 || exponent >= p) return nullptr;
  // Exactly p digits; those after the point lose their trailing zeros.
  int64_t shown = p;
  while (shown > exponent + 1 && rounded % 10 == 0) {
    rounded /= 10;
    --shown;
  }
  if (std::signbit(f)) *out++ = '-';
  if (exponent >= 0) {
    if (shown > exponent + 1) {
      // Digits, then the point moved in after the first exponent + 1.
      const int64_t whole = exponent + 1;
      write_digits_before(out + shown, rounded, shown);
      for (int64_t i = shown; i > whole; --i) out[i] = out[i - 1];
      out[whole] = '.';
      return out + shown + 1;
    }
    write_digits_before(out + shown, rounded, shown);
    return out + shown;
  }
  *out++ = '0';
  *out++ = '.';
  for (int64_t i = exponent + 1; i < 0; ++i) *out++ = '0';
  out += shown;
  write_digits_before(out, rounded, shown);
  return out;
}

// Digits of a non-zero float with integer arithmetic, as many as rounding at
// significant digit keep_at(exponent) needs (all of them when the value ends
// sooner; a digit at that place decides the rounding alone, since ties go
// away from zero). The value is m * 2^q with m below 2^24: for q >= 0 an
// integer of at most 128 bits; for q < 0 an integer part m >> -q and a
// fraction whose next digit is the integer part of ten times it, exact in
// 64 bits while -q <= 60 (every float from about 1e-11 up). False below that.
template <typename KeepAt>
bool float_digits(float f, KeepAt keep_at, Digits& d) {
  auto [m, q] = decode_float(f);
  if (m == 0) return false;
  if (q >= 0) {
    d.count = q <= 40 ? static_cast<size_t>(std::to_chars(d.text, d.text + 20, m << q).ptr - d.text)
                      : write_decimal(d.text, Uint128{m} << q);
    d.exponent = static_cast<int32_t>(d.count) - 1;
    drop_trailing_zeros(d);
    return true;
  }
  if (q < -60) return false;
  const int shift = -q;
  const uint64_t mask = (uint64_t{1} << shift) - 1;
  const uint64_t integer = m >> shift;
  uint64_t fraction = m & mask;
  auto next_digit = [&] {
    fraction *= 10;
    auto digit = static_cast<char>('0' + (fraction >> shift));
    fraction &= mask;
    return digit;
  };
  size_t n = 0;
  int32_t exponent = -1;
  if (integer != 0) {
    n = static_cast<size_t>(std::to_chars(d.text, d.text + 20, integer).ptr - d.text);
    exponent = static_cast<int32_t>(n) - 1;
  } else {
    char digit = next_digit();
    for (; digit == '0'; digit = next_digit()) --exponent;
    d.text[n++] = digit;
  }
  const int64_t wanted = keep_at(exponent) + 1;
  while (fraction != 0 && static_cast<int64_t>(n) < wanted) d.text[n++] = next_digit();
  d.count = n;
  d.exponent = exponent;
  drop_trailing_zeros(d);
  return true;
}

// Reads the scientific text at d.text (digits, optional point, 'e', sign,
// exponent) into digits in place.
void take_scientific(Digits& d, const char* end) {
  std::string_view text(d.text, static_cast<size_t>(end - d.text));
  size_t epos = text.find('e');
  size_t n = 0;
  for (size_t i = 0; i < epos; ++i) {
    if (is_digit(d.text[i])) d.text[n++] = d.text[i];
  }
  int exp = 0;
  std::from_chars(text.data() + epos + 2, text.data() + text.size(), exp);
  d.count = n;
  d.exponent = text[epos + 1] == '-' ? -exp : exp;
  drop_trailing_zeros(d);
}

bool is_float_value(double a) {
  return a <= static_cast<double>(std::numeric_limits<float>::max()) &&
         static_cast<double>(static_cast<float>(a)) == a;
}

// All exact digits of a = |x| (finite, non-zero).
void exact_digits(double a, Digits& d) {
  bool from_float = is_float_value(a);
  // More places than any float's exact value has.
  auto every_digit = [](int32_t) { return int64_t{1} << 20; };
  if (from_float && float_digits(static_cast<float>(a), every_digit, d)) return;
  // A double that came from a float has at most 112 significant digits; any
  // other double at most 767.
  int precision = from_float ? 119 : 1100;
  auto res = std::to_chars(d.text, d.text + sizeof d.text, a, std::chars_format::scientific,
                           precision);
  take_scientific(d, res.ptr);
}

// Digits of a = |x| (finite, non-zero) that round correctly at significant
// digit `keep_at(exponent)`: exact ones for most floats. Otherwise, when
// `try_short`, the first 20 digits correctly rounded serve unless digit
// `keep_at` onward reads 5 then zeros: that may be an exact tie or a rounding
// carry of the 20-digit text, and only the exact digits decide. Those are
// the fallback.
template <typename KeepAt>
void rounding_digits(double a, bool try_short, KeepAt keep_at, Digits& d) {
  if (is_float_value(a) && float_digits(static_cast<float>(a), keep_at, d)) return;
  if (try_short) {
    auto res = std::to_chars(d.text, d.text + sizeof d.text, a, std::chars_format::scientific, 19);
    take_scientific(d, res.ptr);
    const int64_t n = keep_at(d.exponent);
    bool decided = n < 19;
    if (decided && n >= 0 && static_cast<size_t>(n) < d.count &&
        d.text[static_cast<size_t>(n)] == '5') {
      // Trailing zeros were dropped: 5 as the last kept digit means 5 then zeros.
      decided = static_cast<size_t>(n) + 1 != d.count;
    }
    if (decided) return;
  }
  exact_digits(a, d);
}

// Rounds to `keep` significant digits, ties away from zero on the digits'
// value; a carry past the first digit leaves the single digit 1 one place
// up. keep <= 0 rounds at or before the first digit.
void round_digits(Digits& d, int64_t keep) {
  if (keep < 0) {
    d.count = 0;
    return;
  }
  if (static_cast<uint64_t>(keep) >= d.count) return;
  auto n = static_cast<size_t>(keep);
  if (d.text[n] >= '5') {
    while (n > 0 && d.text[n - 1] == '9') --n;
    if (n == 0) {
      d.text[0] = '1';
      n = 1;
      ++d.exponent;
    } else {
      ++d.text[n - 1];
    }
  }
  d.count = n;
}

// The digits at positions [from, to) (0 is the first digit), zeros outside
// them.
void put_positions(fmt::memory_buffer& out, const Digits& d, int64_t from, int64_t to) {
  if (to <= from) return;
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(to - from));
  char* p = out.data() + at;
  const auto count = static_cast<int64_t>(d.count);
  for (int64_t pos = from; pos < to; ++pos) {
    *p++ = pos >= 0 && pos < count ? d.text[static_cast<size_t>(pos)] : '0';
  }
}

// Drops trailing zeros of a fraction and then a bare point.
void strip_fraction(fmt::memory_buffer& out) {
  size_t n = out.size();
  while (out[n - 1] == '0') --n;
  if (out[n - 1] == '.') --n;
  out.resize(n);
}

void put_exponent_suffix(fmt::memory_buffer& out, int32_t exponent, bool upper) {
  out.push_back(upper ? 'E' : 'e');
  out.push_back(exponent < 0 ? '-' : '+');
  uint32_t v = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  for (auto len = res.ptr - buf; len < 3; ++len) out.push_back('0');
  out.append(buf, res.ptr);
}

void put_fixed(fmt::memory_buffer& out, Digits& d, bool negative, int64_t p, bool strip) {
  if (negative) out.push_back('-');
  round_digits(d, int64_t{d.exponent} + p + 1);
  const int64_t e = d.exponent;
  if (e < 0) {
    out.push_back('0');
  } else {
    put_positions(out, d, 0, e + 1);
  }
  if (p > 0) {
    out.push_back('.');
    put_positions(out, d, e + 1, e + 1 + p);
    if (strip) strip_fraction(out);
  }
}

void put_exponent(fmt::memory_buffer& out, Digits& d, bool negative, int64_t p, bool upper,
                  bool strip) {
  if (negative) out.push_back('-');
  round_digits(d, p + 1);
  put_positions(out, d, 0, 1);
  if (p > 0) {
    out.push_back('.');
    put_positions(out, d, 1, p + 1);
    if (strip) strip_fraction(out);
  }
  put_exponent_suffix(out, d.exponent, upper);
}

// The text of NaN or an infinity, or none for a finite value.
std::optional<std::string_view> special_text(double x) {
  if (std::isnan(x)) return std::signbit(x) ? "-1.#IND" : "1.#QNAN";
  if (std::isinf(x)) return x > 0 ? "1.#INF" : "-1.#INF";
  return std::nullopt;
}

void append_view(fmt::memory_buffer& out, std::string_view text) {
  out.append(text.data(), text.data() + text.size());
}

std::string to_string(const fmt::memory_buffer& buf) { return std::string(buf.data(), buf.size()); }

}  // namespace

void lua_append_general(fmt::memory_buffer& out, double x, int64_t precision, bool upper) {
  if (auto special = special_text(x)) return append_view(out, *special);
  if (x == 0) return append_view(out, std::signbit(x) ? "-0" : "0");
  const int64_t p = precision <= 0 ? 1 : precision;
  if (is_float_value(std::fabs(x))) {
    char text[kFastTextMax];
    if (char* end = write_general_float(text, static_cast<float>(x), p)) {
      return out.append(text, end);
    }
  }
  Digits d;
  rounding_digits(std::fabs(x), p <= 14, [p](int32_t) { return p; }, d);
  round_digits(d, p);
  const int64_t exponent = d.exponent;
  if (exponent < -4 || exponent >= p) {
    put_exponent(out, d, std::signbit(x), p - 1, upper, true);
  } else {
    put_fixed(out, d, std::signbit(x), p - 1 - exponent, true);
  }
}

void lua_append_exponent(fmt::memory_buffer& out, double x, int64_t precision, bool upper) {
  if (auto special = special_text(x)) return append_view(out, *special);
  Digits d;
  if (x != 0) exact_digits(std::fabs(x), d);
  put_exponent(out, d, std::signbit(x), precision < 0 ? 0 : precision, upper, false);
}

void lua_append_fixed(fmt::memory_buffer& out, double x, int64_t precision) {
  if (auto special = special_text(x)) return append_view(out, *special);
  int64_t p = precision < 0 ? 0 : precision;
  if (p > 2147483647) p = 2147483647;
  if (x != 0 && is_float_value(std::fabs(x))) {
    char text[kFastTextMax];
    if (char* end = write_fixed_float(text, static_cast<float>(x), p)) return out.append(text, end);
  }
  Digits d;
  if (x != 0) {
    rounding_digits(std::fabs(x), p <= 18,
                    [p](int32_t exponent) { return int64_t{exponent} + p + 1; }, d);
  }
  put_fixed(out, d, std::signbit(x), p, false);
}

std::string lua_format_general(double x, int64_t precision, bool upper) {
  fmt::memory_buffer out;
  lua_append_general(out, x, precision, upper);
  return to_string(out);
}

std::string lua_format_exponent(double x, int64_t precision, bool upper) {
  fmt::memory_buffer out;
  lua_append_exponent(out, x, precision, upper);
  return to_string(out);
}

std::string lua_format_fixed(double x, int64_t precision) {
  fmt::memory_buffer out;
  lua_append_fixed(out, x, precision);
  return to_string(out);
}

LuaNumberText lua_number_text(float x) {
  LuaNumberText text;
  // Integers below 1e14 print as themselves under 14 significant digits.
  if (x == std::trunc(x) && std::fabs(x) < 1e14f && x != 0.0f) {
    auto res = std::to_chars(text.bytes, text.bytes + sizeof text.bytes, static_cast<int64_t>(x));
    text.size = static_cast<size_t>(res.ptr - text.bytes);
    return text;
  }
  // At most 20 bytes here: a sign, "0.000" and 14 digits.
  if (char* end = write_general_float(text.bytes, x, 14)) {
    text.size = static_cast<size_t>(end - text.bytes);
    return text;
  }
  fmt::memory_buffer out;
  lua_append_general(out, static_cast<double>(x), 14, false);
  std::memcpy(text.bytes, out.data(), out.size());
  text.size = out.size();
  return text;
}

std::string lua_number_to_string(float x) { return std::string(lua_number_text(x).view()); }

void pad_width_in_place(fmt::memory_buffer& out, size_t start, FormatFlags flags, uint64_t width,
                        bool numeric) {
  const size_t len = out.size() - start;
  if (len >= width) return;
  const auto d = static_cast<size_t>(width - len);
  if (flags.left) {
    out.resize(out.size() + d);
    std::memset(out.data() + out.size() - d, ' ', d);
    return;
  }
  size_t at = start;
  char fill = ' ';
  if (numeric && flags.zero) {
    fill = '0';
    char first = len > 0 ? out[start] : '\0';
    if (first == '+' || first == '-' || first == ' ') ++at;
    if (out.size() >= at + 2 && out[at] == '0' && (out[at + 1] == 'x' || out[at + 1] == 'X')) {
      at += 2;
    }
  }
  const size_t old = out.size();
  out.resize(old + d);
  std::memmove(out.data() + at + d, out.data() + at, old - at);
  std::memset(out.data() + at, fill, d);
}

std::string format_pad_width(std::string text, std::string_view flags, uint64_t width,
                             bool numeric) {
  FormatFlags f;
  f.left = flags.find('-') != std::string_view::npos;
  f.zero = flags.find('0') != std::string_view::npos;
  fmt::memory_buffer out;
  append_view(out, text);
  pad_width_in_place(out, 0, f, width, numeric);
  return to_string(out);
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

}  // namespace tarvo2::core::challenge::lua
