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

namespace tarvo2::core::lua {

// Lua number syntax: blanks trimmed, decimal or hexadecimal, "inf"/"nan".
std::optional<float> lua_str_to_number(std::string_view text);

// The %.14g text of a number.
std::string lua_number_to_string(float x);

std::string lua_format_general(double x, int64_t precision, bool upper);
std::string lua_format_exponent(double x, int64_t precision, bool upper);
std::string lua_format_fixed(double x, int64_t precision);

// Width padding of one string.format conversion.
std::string format_pad_width(std::string text, std::string_view flags, uint64_t width,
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
// The text of NaN or an infinity, or none for a finite value.
std::optional<std::string_view> lua_format_special(double x);
void push_exponent_suffix(std::string& out, int32_t exponent, bool upper);
void push_digit_chars(std::string& out, const std::vector<uint8_t>& digits, size_t from,
                      size_t to);

// The first four comma-separated pieces of a text (missing ones empty).
std::array<std::string, 4> split_four_fields(std::string_view text);

}  // namespace tarvo2::core::lua
