#pragma once

// AI path identifiers: 16-byte values whose four big-endian words the path
// manager reads one by one for hashing and comparison.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvo2::formats::ai_path {

using AiPathId = std::array<std::uint8_t, 16>;

// The word at byte 0, 4, 8 or 12; any other offset is a caller's bug.
std::uint32_t ai_path_id_word(const AiPathId& id, std::size_t byte_offset);

}  // namespace tarvo2::formats::ai_path