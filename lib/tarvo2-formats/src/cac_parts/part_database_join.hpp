#pragma once

// Joining a second character part database (the linked sequel's) into the
// game's: the game's parts stay as they are, the other database's parts of
// the chosen categories that the game lacks are added with their texts moved
// into the joined string table, and the joined ranges mark them so that the
// editor can tell them apart.

#include <cstddef>
#include <span>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/cac_parts/part_database.hpp"

namespace tarvo2::formats::cac_parts {

// The categories the sequel-data link brings into the game.
inline constexpr std::array<std::size_t, 16> kSequelJoinedCategories = {
    0, 1, 2, 5, 6, 11, 12, 13, 15, 17, 18, 20, 21, 22, 23, 25};

// A new database; `base` and `other` are not changed. Category indices above
// 25 are ignored. The corrections made when `other` was parsed are kept and
// not made again.
base::Result<CacPartDatabase, CacPartDatabaseError> join_part_databases(
    const CacPartDatabase& base, const CacPartDatabase& other,
    std::span<const std::size_t> categories);

}  // namespace tarvo2::formats::cac_parts
