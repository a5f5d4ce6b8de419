#pragma once

// Text to number and number to text for the scripts' 32-bit float numbers.
// The text forms use exponents of at least three digits and the special texts
// "1.#INF", "-1.#INF", "1.#QNAN" and "-1.#IND".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace tarvo2::core::challenge::lua {

// Lua number syntax: blanks trimmed, decimal or hexadecimal, "inf"/"nan".
std::optional<float> lua_str_to_number(std::string_view text);

// The %.14g text of a number.
std::string lua_number_to_string(float x);

// The same text in a fixed buffer, for callers that copy it into a larger
// text or a string value: no heap allocation. 21 bytes is the longest text
// ("-1.2345678901234e-038").
struct LuaNumberText {
  char bytes[32];
  size_t size = 0;
  std::string_view view() const { return std::string_view(bytes, size); }
};
LuaNumberText lua_number_text(float x);

std::string lua_format_general(double x, int64_t precision, bool upper);
std::string lua_format_exponent(double x, int64_t precision, bool upper);
std::string lua_format_fixed(double x, int64_t precision);

// The same conversions appended to a buffer (string.format builds its whole
// result in one).
void lua_append_general(fmt::memory_buffer& out, double x, int64_t precision, bool upper);
void lua_append_exponent(fmt::memory_buffer& out, double x, int64_t precision, bool upper);
void lua_append_fixed(fmt::memory_buffer& out, double x, int64_t precision);

// Flags of one string.format conversion.
struct FormatFlags {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // '0'
};

// Width padding of one string.format conversion.
std::string format_pad_width(std::string text, std::string_view flags, uint64_t width,
                             bool numeric);
// The same for the text from `start` to the end of `out`, in place.
void pad_width_in_place(fmt::memory_buffer& out, size_t start, FormatFlags flags, uint64_t width,
                        bool numeric);

// The exact decimal digits of |x|: first digit non-zero, trailing zeros
// removed, at least one digit; exponent of the first digit; sign bit.
struct NumberDigits {
  std::vector<uint8_t> digits;
  int32_t exponent = 0;
  bool negative = false;
};
NumberDigits lua_number_digits(double x);
// Rounds (ties away from zero, on the exact value) or pads to n digits.
void round_number_digits(std::vector<uint8_t>& digits, int32_t& exponent, uint64_t n);

// The first four comma-separated pieces of a text (missing ones empty).
std::array<std::string, 4> split_four_fields(std::string_view text);

}  // namespace tarvo2::core::challenge::lua
