#pragma once

// Where the user's copy of the original game lies.

#include <filesystem>
#include <optional>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::app {

// The game root; none when the user chose none; or an error message.
base::Result<std::optional<std::filesystem::path>, std::string> explain_missing_game_root();

}  // namespace tarvo2::app
