#pragma once

// The host-path services that mounting needs: open, test and list host
// paths, and join the game's own paths (backslashes, letter case ignored by
// the original file system) onto a host folder. The plain implementation
// reads the host file system; a disc-image layer implements the same
// interface so that paths through an image work like folder paths.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

namespace tarvo2::formats {

struct HostDirectoryEntry {
  std::filesystem::path path;  // the listed directory joined with the entry's name
  bool is_directory = false;
};

class HostFileSystem {
 public:
  virtual ~HostFileSystem() = default;
  virtual base::Result<std::unique_ptr<GameDataReader>, IoFailure> open_file(
      const std::filesystem::path& path) const = 0;
  // True when the path names a file (a directory gives false).
  virtual bool is_file(const std::filesystem::path& path) const = 0;
  virtual bool is_directory(const std::filesystem::path& path) const = 0;
  virtual base::Result<std::vector<HostDirectoryEntry>, IoFailure> list_directory(
      const std::filesystem::path& path) const = 0;
};

// The host file system itself, shared by everything that has no other.
std::shared_ptr<const HostFileSystem> plain_host_file_system();

// An archive data source at a host path.
std::shared_ptr<const ArchiveDataSource> host_archive_source(
    std::shared_ptr<const HostFileSystem> files, std::filesystem::path path);

// The whole file; the buffer is sized by the opened file's own length.
base::Result<std::vector<std::uint8_t>, IoFailure> read_host_file(
    const HostFileSystem& files, const std::filesystem::path& path);

// Joins a game path (either separator) onto `root`. Each component is found
// as spelt or, failing that, as the first directory entry (in name order)
// that differs only in ASCII letter case, so `data\qar\render.qar` finds
// `DATA/QAR/Render.qar`. A component that is found neither way is kept as
// spelt. Empty and `.` components are skipped. None when the path would
// leave the root: a `..` component, a leading separator or a drive prefix.
std::optional<std::filesystem::path> resolve_game_path(const HostFileSystem& files,
                                                       const std::filesystem::path& root,
                                                       std::string_view game_path);

// `path` as it is when it names a file, else the first file of its folder
// whose name differs only in ASCII letter case; none when neither exists.
std::optional<std::filesystem::path> find_host_file_ignoring_case(
    const HostFileSystem& files, const std::filesystem::path& path);

}  // namespace tarvo2::formats
