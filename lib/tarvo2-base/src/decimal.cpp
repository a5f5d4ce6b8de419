#include "lib/tarvo2-base/src/decimal.hpp"

#include <limits>

namespace tarvo2::base {

namespace {

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<T>::max();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return static_cast<T>(value);
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  return parse_decimal<std::uint64_t>(text);
}
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  return parse_decimal<std::uint32_t>(text);
}
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text) {
  return parse_decimal<std::uint16_t>(text);
}

}  // namespace tarvo2::base
