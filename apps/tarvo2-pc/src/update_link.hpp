#pragma once

// What the entry point and the game start need of the self-updater. The
// configuration is built afresh by every user from the build constants; a
// build whose constants do not form one does not update.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"

namespace tarvo2::app {

using UpdateConfig = update::config::UpdateConfig;

std::optional<UpdateConfig> new_update_config();

// The command-line self-update: true for a completed update or when this is
// the newest release.
bool run_update(const std::optional<UpdateConfig>& config, std::string_view product);

// The dedicated server's background check for a newer release.
void start_server_update_check(const std::optional<UpdateConfig>& config, std::string_view product);

// Removes what a previous update left in the install folder; true when
// nothing is left to remove.
bool clean_up_previous_update(const std::filesystem::path& install_folder);

// Starts the executable in the install folder with this process's arguments
// after element 0, without waiting for it.
base::Result<void, std::string> relaunch_updated_game(const UpdateConfig& config);

}  // namespace tarvo2::app
