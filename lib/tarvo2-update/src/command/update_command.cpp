#include "lib/tarvo2-update/src/command/update_command.hpp"

#include <cstdio>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-update/src/fetch/release_download.hpp"
#include "lib/tarvo2-update/src/manifest/release_manifest.hpp"
#include "lib/tarvo2-update/src/staging/update_staging.hpp"

namespace tarvo2::update::command {

namespace {

std::uint64_t saturating_percentage(std::uint64_t done, std::uint64_t expected) {
  const std::uint64_t divisor = expected == 0 ? 1 : expected;
  const std::uint64_t product =
      done > std::numeric_limits<std::uint64_t>::max() / 100 ? std::numeric_limits<std::uint64_t>::max()
                                                             : done * 100;
  return product / divisor;
}

}  // namespace

CommandOutput standard_output() {
  return CommandOutput{
      [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
      },
      [](std::string_view text) { base::write_stderr(text); },
  };
}

void DownloadProgressPrinter::operator()(std::uint64_t done, std::uint64_t expected) {
  const std::uint64_t percentage = saturating_percentage(done, expected);
  if (percentage < next_percentage_) return;
  out_(fmt::format("downloading: {}%\n", percentage));
  next_percentage_ = percentage + 10;
}

base::Result<std::optional<config::ReleaseVersion>, std::string> update_to_newest_release(
    const config::UpdateConfig& config, const UpdateProgress& progress) {
  const auto manifest = TARVO2_TRY(manifest::fetch_release_manifest(config));
  const auto file = manifest::newer_release_file(manifest, config);
  if (!file) return std::optional<config::ReleaseVersion>();
  const std::uint64_t expected = file->size;
  auto installed = fetch::install_release_zip(
      config, manifest.version, *file,
      [&progress, expected](std::uint64_t done) { progress(done, expected); });
  if (!installed) return base::Err(std::move(installed).error().message);
  return std::optional<config::ReleaseVersion>(manifest.version);
}

bool run_update(const std::optional<config::UpdateConfig>& config, std::string_view program_name,
                const CommandOutput& output) {
  if (!config) {
    output.err(
        "this build does not update: only a release build that names its repository does "
        "(docs/release/auto-update.md)\n");
    return false;
  }
  (void)staging::clean_up_after_update(config->program_folder);
  output.out(fmt::format("{} {}: looking for a newer release in {}\n", program_name,
                         config::version_text(config->version), config->repository));
  DownloadProgressPrinter printer(output.out);
  auto result = update_to_newest_release(
      *config, [&printer](std::uint64_t done, std::uint64_t expected) { printer(done, expected); });
  if (!result) {
    output.err(fmt::format("update failed, nothing changed: {}\n", result.error()));
    return false;
  }
  if (*result) {
    output.out(fmt::format("release {} is in place: start {} again to run it\n",
                           config::version_text(**result), program_name));
  } else {
    output.out("this is the newest release\n");
  }
  return true;
}

base::Result<NewerRelease, std::string> check_for_newer_release(const config::UpdateConfig& config) {
  const auto manifest = TARVO2_TRY(manifest::fetch_release_manifest(config));
  return NewerRelease{manifest::newer_release_file(manifest, config).has_value(), manifest.version};
}

void report_server_update_check(const config::UpdateConfig& config, std::string_view program_name,
                                const CommandOutput& output) {
  const auto checked = check_for_newer_release(config);
  if (!checked) {
    output.err(fmt::format("update check failed: {}\n", checked.error()));
    return;
  }
  if (checked->newer) {
    output.err(fmt::format("release {} is out (this is {}): stop the server and run {} --update\n",
                           config::version_text(checked->version),
                           config::version_text(config.version), program_name));
  }
}

void start_server_update_check(const std::optional<config::UpdateConfig>& config,
                               std::string_view program_name) {
  if (!config) return;
  (void)staging::clean_up_after_update(config->program_folder);
  // The server never waits for this thread nor acts on what it finds.
  try {
    std::thread([config = *config, name = std::string(program_name)] {
      (void)base::run_catching_panics([&] { report_server_update_check(config, name); });
    }).detach();
  } catch (const std::system_error& error) {
    base::write_stderr(fmt::format("update check failed: {}\n", error.what()));
  }
}

}  // namespace tarvo2::update::command
