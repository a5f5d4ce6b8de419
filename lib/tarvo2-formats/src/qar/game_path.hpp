#pragma once

// Game paths are text with `\` separators. Every entry point accepts `/`
// too and turns it into `\`, changing nothing else; name lookups fold ASCII
// letter case, hash lookups take the bytes as they are.

#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/ascii_case.hpp"

namespace tarvo2::formats::qar {

std::string normalise_game_path(std::string_view path);

}  // namespace tarvo2::formats::qar