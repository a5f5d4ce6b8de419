#pragma once

// The byte cursor of the compiled element-tree format shared by state graphs
// and behaviour graphs: zero-terminated strings and big-endian counts.

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo2::formats::state_graph {

// Reserves room for `count` items read from a file, reporting an allocation
// the process refuses instead of throwing, so the reader can name the record.
template <typename List>
bool try_reserve(List& list, std::size_t count) {
  try {
    list.reserve(count);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

struct ElementCursor {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;

  std::size_t remaining() const { return bytes.size() - position; }

  // The bytes before the next zero byte, moving past it; none (and no move)
  // when no zero byte follows.
  std::optional<std::string_view> read_string() {
    for (std::size_t i = position; i < bytes.size(); ++i) {
      if (bytes[i] == 0) {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data() + position),
                                    i - position);
        position = i + 1;
        return text;
      }
    }
    return std::nullopt;
  }

  // A big-endian 32-bit value; none when fewer than 4 bytes remain.
  std::optional<std::uint32_t> read_u32() {
    if (remaining() < 4) return std::nullopt;
    const std::uint32_t value = (std::uint32_t{bytes[position]} << 24) |
                                (std::uint32_t{bytes[position + 1]} << 16) |
                                (std::uint32_t{bytes[position + 2]} << 8) | bytes[position + 3];
    position += 4;
    return value;
  }

  std::optional<std::uint8_t> read_u8() {
    if (remaining() < 1) return std::nullopt;
    return bytes[position++];
  }
};

// The smallest element: an empty tag's zero byte and two zero counts.
inline constexpr std::size_t kSmallestElement = 9;

}  // namespace tarvo2::formats::state_graph
