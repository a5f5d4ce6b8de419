#pragma once

// The game's background updater: a check and an install, each on a thread
// of its own, write their progress and outcome into one shared status that
// the frame reads as a snapshot. Requests never wait: one that cannot start
// now simply has no effect.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-update/src/config/update_config.hpp"
#include "lib/tarvo2-update/src/fetch/release_download.hpp"
#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"

namespace tarvo2::update::status {

struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
  config::ReleaseVersion version;
  friend bool operator==(const Available&, const Available&) = default;
};
struct Downloading {
  config::ReleaseVersion version;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installed {
  config::ReleaseVersion version;
  friend bool operator==(const Installed&, const Installed&) = default;
};
struct Failed {
  std::string message;
  bool folder_not_writable = false;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using UpdateState = std::variant<Idle, Checking, UpToDate, Available, Downloading, Installed, Failed>;

struct LatestRelease {
  config::ReleaseVersion version;
  manifest::ReleaseFile file;
};

struct UpdateStatusFields {
  std::optional<LatestRelease> latest_release;
  UpdateState state = Idle{};
  bool busy = false;
};
using UpdateStatus = base::NamedMutex<UpdateStatusFields>;

// The check and the install; tests replace them to drive the states without
// a network.
struct UpdateWork {
  std::function<base::Result<manifest::ReleaseManifest, std::string>(const config::UpdateConfig&)>
      fetch_manifest;
  std::function<base::Result<void, fetch::InstallFailure>(
      const config::UpdateConfig&, const config::ReleaseVersion&, const manifest::ReleaseFile&,
      const std::function<void(std::uint64_t)>&)>
      install;
};
UpdateWork network_update_work();

struct UpdateHandle {
  std::shared_ptr<const config::UpdateConfig> config;
  std::shared_ptr<UpdateStatus> status;
  std::shared_ptr<const UpdateWork> work;
};

UpdateHandle new_update_handle(config::UpdateConfig config, UpdateWork work = network_update_work());

// Refuses while a task runs or once an update is installed; otherwise marks
// the status busy with the new state.
bool begin_update_task(UpdateStatus& status, UpdateState state);
void fail_update_task(UpdateStatus& status, std::string message);
UpdateState snapshot_update_status(UpdateStatus& status);

void start_update_check_thread(const UpdateHandle& handle);
void start_update_install_thread(const UpdateHandle& handle);

// Starts the installed executable with `arguments` (this process's, without
// its own path) and does not wait for it.
base::Result<void, std::string> restart_updated_program(const config::UpdateConfig& config,
                                                        std::span<const std::string> arguments);

// Rows that each changelog line takes in the update prompt.
std::vector<std::size_t> changelog_line_rows(std::span<const std::string> lines);

}  // namespace tarvo2::update::status
