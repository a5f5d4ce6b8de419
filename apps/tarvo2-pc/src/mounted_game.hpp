#pragma once

// The game as start-up hands it on: checked once, with every archive's table
// of contents read into one table set that the game then reads through, the
// user's linked downloadable content mounted after the base archives, and the
// read trace watching every archive read.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/read_trace.hpp"
#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/src/qar/read_hook.hpp"

namespace tarvo2::app {

// A root that passed the check, with the archives the check opened.
struct GameCopy {
  std::filesystem::path root;
  formats::mount::ArchiveTableSet archives;
};

struct MountedGame {
  std::filesystem::path root;
  std::shared_ptr<const formats::mount::ArchiveTableSet> archives;
};

// Why `root` cannot hold any game file, as the end of a sentence about it:
// "does not exist", "is a file, not a folder or a disc image (.iso)", "is a
// disc image that cannot be read: <the reader's reason>". None when it is a
// folder or a readable image.
std::optional<std::string> game_root_fault(const std::filesystem::path& root);

// Opens all twenty game archives of `root` (a folder or a disc image) in
// their search order; the reason names the first archive that is missing or
// cannot be read.
base::Result<formats::mount::ArchiveTableSet, std::string> open_game_archives(
    const std::filesystem::path& root);

// Mounts each linked package's archives after the base archives and shares
// the set. A package that cannot be opened is left out, and `warnings` gets
// one line naming it and why.
MountedGame mount_game(GameCopy copy, const std::vector<std::string>& linked_dlc,
                       std::vector<std::string>& warnings);

// One line of the read trace: time taken, bytes, reading thread, archive and
// entry.
std::string format_read_trace_line(const formats::qar::ArchiveReadRecord& record);

// Installs the process's read hook when the settings ask for a trace or a
// delay (base::init_read_trace reads them); otherwise nothing is installed
// and reads cost nothing extra.
void install_read_trace(const base::ReadTraceSettings& settings);

}  // namespace tarvo2::app
