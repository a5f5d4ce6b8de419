#include "apps/tarvo2-pc/src/data_root_check.hpp"

#include <cstdio>
#include <string>

#include "apps/tarvo2-pc/src/game_root.hpp"
#include "apps/tarvo2-pc/src/mounted_game.hpp"
#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/mount/host_files.hpp"

namespace tarvo2::app {

namespace {

void error_line(const std::string& text) {
  if (!base::trace_env_absent()) base::write_stderr(text + "\n");
}

void output_line(const std::string& text) {
  const std::string line = text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
  (void)std::fflush(stdout);
}

}  // namespace

std::vector<std::filesystem::path> missing_data_folders(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> missing;
  for (const auto folder : kDataRootFolders) {
    // The folders are fixed relative paths, so the join is never refused.
    const std::string joined = *formats::mount::join_game_path(root.string(), folder);
    // Through the game-data host paths, so the root may be a disc image and
    // the folders may be spelt in any letter case.
    if (!formats::disc::host_path_is_directory(joined) && !formats::disc::game_path_exists(joined)) {
      missing.emplace_back(joined);
    }
  }
  return missing;
}

int run_data_root_check() {
  const auto root = game_root_from_environment();
  if (!root) {
    error_line("TARVO2_GAME_ROOT is not set");
    return 1;
  }
  const auto missing = missing_data_folders(*root);
  if (missing.empty()) {
    output_line("recognized Tarvo 2 data root: " + root->string());
    return 0;
  }
  for (const auto& path : missing) error_line("missing: " + path.string());
  // Why nothing at all could be found, when the root itself is the cause.
  if (auto fault = game_root_fault(*root)) {
    error_line("the game root " + root->string() + " " + *fault);
  }
  return 1;
}

}  // namespace tarvo2::app
