#pragma once

// The plain unsigned decimal number form shared by settings, switches and
// command lines: an optional single "+", then ASCII digits only.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvo2::base {

// "+12" and "12" are 12; "", "+", "-1", " 1", "1 " and values past the
// width are none.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
std::optional<std::uint16_t> parse_decimal_u16(std::string_view text);

}  // namespace tarvo2::base
