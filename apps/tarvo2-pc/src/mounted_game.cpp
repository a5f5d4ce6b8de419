#include "apps/tarvo2-pc/src/mounted_game.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/console_log.hpp"
#include "lib/tarvo2-base/src/named_thread.hpp"
#include "lib/tarvo2-core/src/dlc/dlc.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/mount/archive_tables.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

namespace tarvo2::app {

std::optional<std::string> game_root_fault(const std::filesystem::path& root) {
  const std::string text = root.string();
  std::error_code error;
  if (formats::disc::has_iso_extension(text) && !std::filesystem::is_directory(root, error)) {
    // Opened afresh, so the reader's own reason is what the user sees.
    auto image = formats::disc::open_disc_image(text);
    if (!image) return "is a disc image that cannot be read: " + image.error();
    return std::nullopt;
  }
  // A folder, also one inside a disc image.
  if (formats::disc::host_path_is_directory(text)) return std::nullopt;
  const auto status = std::filesystem::status(root, error);
  if (status.type() == std::filesystem::file_type::not_found) return "does not exist";
  if (status.type() == std::filesystem::file_type::regular) {
    return "is a file, not a folder or a disc image (.iso)";
  }
  if (error) return "cannot be examined (" + error.message() + ")";
  return std::nullopt;
}

base::Result<formats::mount::ArchiveTableSet, std::string> open_game_archives(
    const std::filesystem::path& root) {
  const std::string root_text = root.string();
  formats::mount::ArchiveTableSet archives = formats::mount::new_archive_table_set();
  for (const auto& row : formats::mount::kArchiveTableRows) {
    const std::string path = formats::mount::archive_table_path(row, root_text);
    if (!formats::disc::game_path_exists(path)) {
      std::string reason = std::string(row.relative_path) + " is missing";
      if (auto fault = game_root_fault(root)) reason += " (the game root " + *fault + ")";
      return base::Err(std::move(reason));
    }
    auto opened = formats::qar::open_archive_at_path(path, row.separate_header);
    if (!opened) {
      return base::Err(std::string(row.relative_path) + " cannot be read (" +
                       opened.error().message() + ")");
    }
    archives.push_archive_table(std::move(*opened));
  }
  return archives;
}

MountedGame mount_game(GameCopy copy, const std::vector<std::string>& linked_dlc,
                       std::vector<std::string>& warnings) {
  auto shared = std::make_shared<formats::mount::ArchiveTableSet>(std::move(copy.archives));
  for (const auto& path : linked_dlc) {
    auto package = core::dlc::parse_stfs_package(path);
    if (!package) {
      warnings.push_back("warning: the linked content " + path + " " + package.error().message() +
                         "; it is left out");
      continue;
    }
    for (auto& archive : package->archives) (void)shared->mount_archive(std::move(archive));
  }
  return MountedGame{std::move(copy.root), std::move(shared)};
}

std::string format_read_trace_line(const formats::qar::ArchiveReadRecord& record) {
  const double milliseconds =
      std::chrono::duration<double, std::milli>(record.elapsed).count();
  const std::string entry = record.entry.name() != nullptr
                                ? *record.entry.name()
                                : fmt::format("#{:08x}", *record.entry.hash());
  return fmt::format("read {:.3f} ms {} bytes [{}] {} {}", milliseconds, record.bytes,
                     base::current_thread_name().value_or("unnamed"), record.archive_path, entry);
}

void install_read_trace(const base::ReadTraceSettings& settings) {
  if (!settings.trace_reads && !settings.delay_ms) return;
  formats::qar::install_read_hook([settings](const formats::qar::ArchiveReadRecord& record) {
    if (settings.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(*settings.delay_ms));
    if (settings.trace_reads) base::write_stderr(format_read_trace_line(record) + "\n");
  });
}

}  // namespace tarvo2::app
