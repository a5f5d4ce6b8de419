#include "apps/tarvo2-pc/src/update_link.hpp"

#include "apps/tarvo2-pc/src/build_constants.hpp"
#include "apps/tarvo2-pc/src/command_line.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"
#include "lib/tarvo2-update/src/command/update_command.hpp"
#include "lib/tarvo2-update/src/staging/update_staging.hpp"
#include "lib/tarvo2-update/src/status/update_status.hpp"

namespace tarvo2::app {

namespace {
// An empty build setting means that the build carries none.
std::optional<std::string_view> build_setting(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return value;
}
}  // namespace

std::optional<UpdateConfig> new_update_config() {
  return update::config::new_update_config(build_setting(release_public_key_hex()),
                                           build_setting(release_repository()), kVersion,
                                           kExecutableFileName);
}

bool run_update(const std::optional<UpdateConfig>& config, std::string_view product) {
  return update::command::run_update(config, product);
}

void start_server_update_check(const std::optional<UpdateConfig>& config,
                               std::string_view product) {
  update::command::start_server_update_check(config, product);
}

bool clean_up_previous_update(const std::filesystem::path& install_folder) {
  return update::staging::clean_up_after_update(install_folder);
}

base::Result<void, std::string> relaunch_updated_game(const UpdateConfig& config) {
  const Arguments& arguments = process_arguments();
  const std::vector<std::string> rest(arguments.begin() + (arguments.empty() ? 0 : 1),
                                      arguments.end());
  return update::status::restart_updated_program(config, rest);
}

}  // namespace tarvo2::app
