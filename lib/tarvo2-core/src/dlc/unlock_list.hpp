#pragma once

// Unlock lists: the "KEYWORD,value" files packs carry, and the hash by which
// they name items.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/tarvo2-core/src/dlc/unlock_kind.hpp"

namespace tarvo2::core::dlc {

// The hash that unlock lists name items by: over UTF-8 bytes, capitals
// folded, starting at 0xFFFFFFFF.
std::uint32_t unlock_name_hash(std::string_view utf8);

// "KEYWORD,value" lines (Latin-1); malformed lines are skipped.
std::vector<std::pair<UnlockKind, std::uint32_t>> parse_unlock_list(
    std::span<const std::uint8_t> bytes);

}  // namespace tarvo2::core::dlc