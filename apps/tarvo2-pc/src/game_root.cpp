#include "apps/tarvo2-pc/src/game_root.hpp"

#include "lib/tarvo2-base/src/environment.hpp"

namespace tarvo2::app {

base::Result<std::optional<std::filesystem::path>, std::string> explain_missing_game_root() {
  // The environment's root is taken as it is: a folder without game data is
  // reported later by the game itself.
  if (auto root = base::env_raw("TARVO2_GAME_ROOT")) {
    return std::optional<std::filesystem::path>(std::filesystem::path(*root));
  }
  // PLACEHOLDER until the disc-image and archive readers are part of the
  // build: the saved root cannot be validated and no folder can be chosen in
  // a dialog, so the game needs TARVO2_GAME_ROOT.
  return base::Err(std::string(
      "TARVO2_GAME_ROOT is not set, and finding the game folder without it is not part of this "
      "build yet"));
}

}  // namespace tarvo2::app
