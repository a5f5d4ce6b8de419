#include "lib/tarvo2-update/src/status/update_status.hpp"

#include <system_error>

#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-platform/src/process/process.hpp"

namespace tarvo2::update::status {

namespace {

void run_update_check(const UpdateHandle& handle) {
  const auto manifest = handle.work->fetch_manifest(*handle.config);
  std::optional<manifest::ReleaseFile> newer;
  if (manifest) newer = manifest::newer_release_file(*manifest, *handle.config);
  auto guard = handle.status->lock();
  if (!guard) return;
  auto& fields = **guard;
  fields.busy = false;
  if (!manifest) {
    fields.state = Failed{manifest.error(), false};
  } else if (newer) {
    fields.latest_release = LatestRelease{manifest->version, *newer};
    fields.state = Available{manifest->version};
  } else {
    fields.state = UpToDate{};
  }
}

void run_update_install(const UpdateHandle& handle, const LatestRelease& release) {
  const auto report_install_progress = [&](std::uint64_t done) {
    auto guard = handle.status->lock();
    if (guard) (**guard).state = Downloading{release.version, done, release.file.size};
  };
  auto installed =
      handle.work->install(*handle.config, release.version, release.file, report_install_progress);
  auto guard = handle.status->lock();
  if (!guard) return;
  auto& fields = **guard;
  fields.busy = false;
  if (installed) {
    fields.state = Installed{release.version};
  } else {
    fields.state = Failed{installed.error().message, installed.error().folder_not_writable};
  }
}

void start_worker(const UpdateHandle& handle, const std::string& thread_name,
                  std::string_view failure_prefix, std::function<void()> body) {
  try {
    (void)base::spawn_named_thread(thread_name, std::move(body));
  } catch (const std::system_error& error) {
    fail_update_task(*handle.status, std::string(failure_prefix) + error.code().message());
  }
}

}  // namespace

UpdateWork network_update_work() {
  UpdateWork work;
  work.fetch_manifest = manifest::fetch_release_manifest;
  work.install = fetch::install_release_zip;
  return work;
}

UpdateHandle new_update_handle(config::UpdateConfig config, UpdateWork work) {
  return UpdateHandle{std::make_shared<const config::UpdateConfig>(std::move(config)),
                      std::make_shared<UpdateStatus>("update status"),
                      std::make_shared<const UpdateWork>(std::move(work))};
}

bool begin_update_task(UpdateStatus& status, UpdateState state) {
  auto guard = status.lock();
  if (!guard) return false;
  auto& fields = **guard;
  if (fields.busy || std::holds_alternative<Installed>(fields.state)) return false;
  fields.busy = true;
  fields.state = std::move(state);
  return true;
}

void fail_update_task(UpdateStatus& status, std::string message) {
  auto guard = status.lock();
  if (!guard) return;
  (**guard).busy = false;
  (**guard).state = Failed{std::move(message), false};
}

UpdateState snapshot_update_status(UpdateStatus& status) {
  auto guard = status.lock();
  if (!guard) return Failed{guard.error().message(), false};
  return (**guard).state;
}

void start_update_check_thread(const UpdateHandle& handle) {
  if (!begin_update_task(*handle.status, Checking{})) return;
  start_worker(handle, "tarvo2 update check",
               "update check thread: ", [handle] { run_update_check(handle); });
}

void start_update_install_thread(const UpdateHandle& handle) {
  std::optional<LatestRelease> release;
  {
    auto guard = handle.status->lock();
    if (!guard) return;
    release = (**guard).latest_release;
  }
  if (!release) return;
  if (!begin_update_task(*handle.status, Downloading{release->version, 0, release->file.size})) {
    return;
  }
  start_worker(handle, "tarvo2 update", "update thread: ", [handle, release = *release] {
    run_update_install(handle, release);
  });
}

base::Result<void, std::string> restart_updated_program(const config::UpdateConfig& config,
                                                        std::span<const std::string> arguments) {
  return platform::process::spawn_detached(config.program_folder / config.executable_name,
                                  std::vector<std::string>(arguments.begin(), arguments.end()));
}

std::vector<std::size_t> changelog_line_rows(std::span<const std::string> lines) {
  std::vector<std::size_t> rows;
  rows.reserve(lines.size());
  for (const auto& line : lines) {
    std::size_t characters = 0;
    const auto bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    for (std::size_t pos = 0; pos < bytes.size(); ++characters) {
      pos += base::read_utf8_sequence(bytes, pos).length;
    }
    rows.push_back((characters + 2 + 44) / 45 + 1);
  }
  return rows;
}

}  // namespace tarvo2::update::status
