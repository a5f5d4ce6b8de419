#pragma once

// English titles of the challenges, which travel on the wire as 64-bit ids,
// for the server's log lines and pages.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvo2::net::challenge_titles {

// Built from the JSON text carried in the program on the first call, under
// a once-only initialisation; the same immutable map afterwards. Titles
// keep their placeholders ("{0:points}" and the like) as they stand.
const std::map<std::uint64_t, std::string>& challenge_title_table();

// The JSON text the table is built from.
std::string_view challenge_titles_json();

}  // namespace tarvo2::net::challenge_titles
