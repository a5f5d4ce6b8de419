#pragma once

// The game-asset manifest "private/game.json" read as a strict record:
// `version`, `action_graph` and `motion_graph`, in object or array form, with
// unknown members rejected. Version and path checks are the manifest
// loader's.

#include <string>
#include <string_view>

#include "engine/tarvo-data/src/game_manifest.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data {

tarvo2::base::Result<GameAssets, std::string> parse_game_assets(std::string_view text);

}  // namespace tarvo::data
