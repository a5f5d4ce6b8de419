#pragma once

// The updater's command-line uses: `--update`, which brings the program to
// the newest release and says what happened, and the dedicated server's
// start, which only tells the operator that a newer release exists.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"

namespace tarvo2::update::command {

// Where the command writes; tests collect the lines.
struct CommandOutput {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};
CommandOutput standard_output();

// True on success (installed, or already the newest release).
bool run_update(const std::optional<config::UpdateConfig>& config, std::string_view program_name,
                const CommandOutput& output = standard_output());

using UpdateProgress = std::function<void(std::uint64_t done, std::uint64_t expected)>;

// The version installed, none when no newer release exists for this
// platform, or a message.
base::Result<std::optional<config::ReleaseVersion>, std::string> update_to_newest_release(
    const config::UpdateConfig& config, const UpdateProgress& progress);

// Prints "downloading: N%" at most every ten percent.
class DownloadProgressPrinter {
 public:
  explicit DownloadProgressPrinter(std::function<void(std::string_view)> out)
      : out_(std::move(out)) {}
  void operator()(std::uint64_t done, std::uint64_t expected);

 private:
  std::function<void(std::string_view)> out_;
  std::uint64_t next_percentage_ = 0;
};

struct NewerRelease {
  bool newer = false;
  config::ReleaseVersion version;  // the manifest's
};
base::Result<NewerRelease, std::string> check_for_newer_release(const config::UpdateConfig& config);

// The body of the server's check thread.
void report_server_update_check(const config::UpdateConfig& config, std::string_view program_name,
                                const CommandOutput& output = standard_output());

// Cleans up after an earlier update and starts the check on a thread of its
// own; returns at once. Does nothing without a configuration.
void start_server_update_check(const std::optional<config::UpdateConfig>& config,
                               std::string_view program_name);

}  // namespace tarvo2::update::command
