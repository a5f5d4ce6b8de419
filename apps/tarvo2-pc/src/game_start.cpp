#include "apps/tarvo2-pc/src/game_start.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/pending_modes.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"

namespace tarvo2::app {

namespace {
std::atomic<bool> g_restart_requested{false};
}  // namespace

void request_restart() {
  g_restart_requested.store(true);
}
bool restart_requested() {
  return g_restart_requested.load();
}

GameStartServices default_game_start_services() {
  GameStartServices services;
  services.new_update_config = [] { return new_update_config(); };
  services.clean_up_previous_update = clean_up_previous_update;
  services.run_live_game = run_live_game;
  services.restart_requested = restart_requested;
  services.relaunch_updated_game = relaunch_updated_game;
  return services;
}

int run_update_clean_up(const std::function<bool(const std::filesystem::path&)>& clean_up,
                        const std::filesystem::path& install_folder,
                        std::chrono::milliseconds pause) {
  for (int attempt = 1; attempt <= kCleanUpAttempts; ++attempt) {
    if (clean_up(install_folder)) return attempt;
    std::this_thread::sleep_for(pause);
  }
  return kCleanUpAttempts;
}

bool update_from_command_line() {
  return run_update(new_update_config(), kProductName);
}

base::Result<void, std::string> run_game(const MountedGame& game,
                                         const GameStartServices& services) {
  if (auto config = services.new_update_config()) {
    // A leftover file may still be held by the previous executable for a
    // moment, hence the retries; the outcome does not matter to the game.
    // The handle is dropped at once, which detaches the thread.
    // A thread that cannot start is ignored as well.
    try {
      (void)base::spawn_named_thread(
          "tarvo2 update cleanup",
          [clean_up = services.clean_up_previous_update, folder = config->program_folder,
           pause = services.clean_up_pause] {
            (void)run_update_clean_up(clean_up, folder, pause);
          });
    } catch (const std::system_error&) {
    }
  }
  TARVO2_TRY(services.run_live_game(game));
  if (services.restart_requested()) {
    if (auto config = services.new_update_config()) {
      auto relaunched = services.relaunch_updated_game(*config);
      if (!relaunched) {
        return base::Err("the updated game could not be started: " + relaunched.error());
      }
    }
  }
  return base::Ok{};
}

base::Result<void, std::string> run_game(const MountedGame& game) {
  return run_game(game, default_game_start_services());
}

}  // namespace tarvo2::app
