#include "apps/tarvo2-pc/src/update_link.hpp"

#include "apps/tarvo2-pc/src/command_line.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::app {

// PLACEHOLDER until the self-updater (lib/tarvo2-update) is part of the
// build: no configuration is ever made, so the program behaves as a build
// that does not update, and --update says that it cannot.
std::optional<UpdateConfig> new_update_config() {
  return std::nullopt;
}

// PLACEHOLDER until the self-updater is part of the build.
bool run_update(const std::optional<UpdateConfig>& /*config*/, std::string_view /*product*/) {
  base::write_stderr("--update: the self-updater is not part of this build yet\n");
  return false;
}

void start_server_update_check(const std::optional<UpdateConfig>& config,
                               std::string_view /*product*/) {
  // Without a configuration the server does not look for releases. With one,
  // the check belongs to the self-updater, which is not part of this build.
  (void)config;
}

bool clean_up_previous_update(const std::filesystem::path& /*install_folder*/) {
  // Only reachable with a configuration, which this build never makes.
  return true;
}

base::Result<void, std::string> relaunch_updated_game(const UpdateConfig& config) {
  const Arguments& arguments = process_arguments();
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  return platform::process::spawn_detached(config.program_folder / config.executable_name, rest);
}

}  // namespace tarvo2::app
