#pragma once

// Where the user's copy of the original game lies: TARVO2_GAME_ROOT when it
// holds the game (otherwise that is an error: the user asked for that copy),
// else the root saved in config.json while it still holds the game, else the
// user is asked with a message and a file dialog until a usable copy is
// chosen or the dialog is cancelled. A folder (or disc image) counts as the
// game when all twenty game archives are present and each one's table of
// contents can be read; the tables read by that check are handed on, so
// start-up reads them once. Every file is reached through the game-data host
// paths, so a root may be a disc image and the host's letter case does not
// matter.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/tarvo2-pc/src/mounted_game.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/dialogs.hpp"

namespace tarvo2::app {

// The dialogs that locating the game shows. Tests replace them;
// default_game_root_services() shows the native ones.
struct GameRootServices {
  std::function<void(platform::DialogLevel, const std::string&)> show_message;
  std::function<base::Result<std::optional<std::filesystem::path>, std::string>(
      const platform::FileDialogRequest&)>
      choose_file;
};

GameRootServices default_game_root_services();

// TARVO2_GAME_ROOT, read here only: its raw value when it is present (an
// empty value is the relative root "").
std::optional<std::filesystem::path> game_root_from_environment();

// Nothing, or the reason why `folder` (a folder or a disc image) is not the
// game.
base::Result<void, std::string> validate_game_folder(const std::filesystem::path& folder);

// The game copy, its archives already opened by the check; none when the
// user cancelled; or an error message.
base::Result<std::optional<GameCopy>, std::string> explain_missing_game_root(
    const GameRootServices& services);
base::Result<std::optional<GameCopy>, std::string> explain_missing_game_root();

}  // namespace tarvo2::app
