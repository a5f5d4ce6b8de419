#pragma once

// A small reader for JSON texts whose top level is one object of simple
// members: string values are decoded, numbers kept as written, and any
// other value is validated and skipped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo2::net::json {

enum class FlatJsonKind : std::uint8_t { kString, kNumber, kOther };

struct FlatJsonEntry {
  std::string key;
  FlatJsonKind kind = FlatJsonKind::kOther;
  // The decoded string, or the number as written; empty for other values.
  std::string value;
  bool operator==(const FlatJsonEntry&) const = default;
};

// Hostile texts must not exhaust memory or the stack: longer texts are
// refused, and so are values nested deeper than this (the top-level object
// counts as one level).
inline constexpr std::size_t kMaxNetJsonBytes = 1u << 22;
inline constexpr unsigned kMaxNetJsonDepth = 64;

// The members of the top-level object in the order of the text (a repeated
// key gives two entries), or nothing when the text is not accepted.
std::optional<std::vector<FlatJsonEntry>> parse_net_json(std::string_view text);

// The pieces of the reader; each starts at `pos` (after whitespace where
// noted) and leaves `pos` after what it read.
// A string, leading whitespace skipped; its decoded UTF-8 bytes.
std::optional<std::string> read_json_string(std::string_view text, std::size_t& pos);
// The longest run of number characters, which must form a decimal number.
std::optional<std::string_view> scan_json_number(std::string_view text, std::size_t& pos);
// Any value, leading whitespace skipped; `depth` is the nesting level of
// the container holding it.
bool skip_json_value(std::string_view text, std::size_t& pos, unsigned depth);
// The four hex digits of a \u escape.
std::optional<std::uint16_t> read_json_hex4(std::string_view text, std::size_t& pos);

}  // namespace tarvo2::net::json
