#pragma once

// Tables keyed by 64-bit ids kept as JSON objects: each member's name is the
// id in decimal, its value the text.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "lib/tarvo2-net/src/json/flat_json.hpp"

namespace tarvo2::net::json {

// Inserts every member whose value is a string and whose name reads as an
// unsigned decimal number of 64 bits (an optional "+", then digits); a later
// member with the same id replaces an earlier one. Other members are dropped.
void fill_id_text_map(std::span<const FlatJsonEntry> members,
                      std::map<std::uint64_t, std::string>& map);

}  // namespace tarvo2::net::json
