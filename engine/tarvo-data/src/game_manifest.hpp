#pragma once

// The engine's game manifest "private/game.json": which stock action and
// motion graphs the sequel mode runs. Under the linked asset root the
// built-in manifest answers, and its two graphs must exist in the linked data.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::data {

struct GameAssets {
  std::uint32_t version = 0;
  std::string action_graph;
  std::string motion_graph;
  bool operator==(const GameAssets&) const = default;
};

tarvo2::base::Result<GameAssets, std::string> load_game_manifest(std::string_view root);
tarvo2::base::Result<GameAssets, std::string> parse_game_manifest(std::string_view text);
tarvo2::base::Result<void, std::string> check_manifest_graph_path(std::string_view value,
                                                                  std::string_view key_name);

}  // namespace tarvo::data
