#pragma once

// The debug form of values in messages ("{name:?}"): texts in double quotes
// with escapes, optional values as Some(value) or None. Numbers print plainly.
// Use as fmt::format("missing field {}", debug(name)).

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tarvo2::base {

// "\"a\\\"b\\n\"": quotes, backslash escapes for \" \\ \n \r \t \0, \u{..}
// for the other control characters.
std::string debug(std::string_view text);
inline std::string debug(const std::string& text) { return debug(std::string_view(text)); }
inline std::string debug(const char* text) { return debug(std::string_view(text)); }
inline std::string debug(bool value) { return value ? "true" : "false"; }

template <typename T>
  requires std::integral<T> || std::floating_point<T>
std::string debug(T value) {
  return fmt::format("{}", value);
}

template <typename T>
std::string debug(const std::optional<T>& value) {
  if (!value) return "None";
  return "Some(" + debug(*value) + ")";
}

}  // namespace tarvo2::base
