#pragma once

// The game start: clears what a previous self-update left behind (on a
// thread of its own, so the game does not wait), runs the live game until
// its window closes, and starts the newly installed executable when an
// update was installed meanwhile.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/tarvo2-pc/src/mounted_game.hpp"
#include "apps/tarvo2-pc/src/update_link.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::app {

// The live client sets this when an installed update asks for a restart.
void request_restart();
bool restart_requested();

// The collaborators of the game start; tests replace them.
struct GameStartServices {
  std::function<std::optional<UpdateConfig>()> new_update_config;
  std::function<bool(const std::filesystem::path& install_folder)> clean_up_previous_update;
  std::function<base::Result<void, std::string>(const MountedGame& game)> run_live_game;
  std::function<bool()> restart_requested;
  std::function<base::Result<void, std::string>(const UpdateConfig&)> relaunch_updated_game;
  std::chrono::milliseconds clean_up_pause{250};
};

GameStartServices default_game_start_services();

inline constexpr int kCleanUpAttempts = 40;

// Tries the clean-up up to 40 times, pausing after every failed attempt;
// returns the number of attempts made.
int run_update_clean_up(const std::function<bool(const std::filesystem::path&)>& clean_up,
                        const std::filesystem::path& install_folder,
                        std::chrono::milliseconds pause);

// The command-line self-update; true on success.
bool update_from_command_line();

// Nothing, or the error message that ended the game.
base::Result<void, std::string> run_game(const MountedGame& game,
                                         const GameStartServices& services);
base::Result<void, std::string> run_game(const MountedGame& game);

}  // namespace tarvo2::app
