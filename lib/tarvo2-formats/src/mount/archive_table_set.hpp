#pragma once

// The mounted game data: every read of a game file by its game path goes
// through one table set, which searches in-memory replacement files, then
// the base archives in their fixed order, then the archives mounted at run
// time (downloadable content), then an optional loose-file folder. The first
// source that holds the path decides the result.
//
// The set is filled while exclusively owned and then shared read-only; only
// the run-time archive list changes afterwards, under its own lock.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qar/archive_error.hpp"
#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"

namespace tarvo2::formats::mount {

class ArchiveTableSet {
 public:
  // The archive entry a game path names.
  struct Found {
    const qar::MountedArchive* archive = nullptr;
    const qar::ArchiveTocEntry* entry = nullptr;
    // Holds a run-time archive alive after it is unmounted; empty for base
    // archives, which live as long as the set.
    std::shared_ptr<const qar::MountedArchive> keep_alive;
  };

  ArchiveTableSet() = default;

  // A number no other table set of this process has had: caches keyed by
  // the mounted data use it, since an address may be reused by a later set.
  std::uint64_t identity() const { return identity_; }

  // While building (exclusive owner).
  void push_archive_table(qar::MountedArchive archive);
  // A host folder (which may lie inside a disc image).
  void set_loose_file_root(std::string root);
  // A file served before any archive; the path is matched ignoring ASCII case.
  void install_replacement_file(std::string_view game_path, std::vector<std::uint8_t> bytes);

  base::Result<std::vector<std::uint8_t>, qar::ArchiveError> read_game_file(std::string_view path) const;
  // Bytes `start` to `end` of the file's logical bytes; 0..0 gives its
  // length and storage alone.
  base::Result<qar::GameFileRange, qar::ArchiveError> read_game_file_range(std::string_view path,
                                                                 std::uint64_t start,
                                                                 std::uint64_t end) const;
  bool game_file_exists(std::string_view path) const;
  // Game paths of every file below a folder of the loose-file root, walked in
  // ASCII case-folded name order; empty without a loose root.
  std::vector<std::string> list_game_folder(std::string_view folder) const;

  // The first archive entry (base archives, then run-time archives) that a
  // normalised game path names. Replacement files and loose files are not
  // consulted.
  std::optional<Found> find_archive_entry(std::string_view normalised_path) const;

  // Run-time archives; any thread.
  std::shared_ptr<const qar::MountedArchive> mount_archive(qar::MountedArchive archive);
  // Removes every element that is this same reference.
  void unmount_archive(const std::shared_ptr<const qar::MountedArchive>& archive);
  std::vector<std::shared_ptr<const qar::MountedArchive>> list_mounted_archives() const;

  const std::vector<qar::MountedArchive>& base_archives() const { return base_; }
  const std::optional<std::string>& loose_file_root() const { return loose_root_; }

 private:
  struct Hit {
    std::uint32_t archive;
    std::uint32_t entry;
  };
  struct RuntimeArchives {
    mutable std::shared_mutex mutex;
    std::vector<std::shared_ptr<const qar::MountedArchive>> list;
  };

  std::optional<std::string> loose_host_path(std::string_view normalised) const;
  void collect_folder_files(const std::string& dir, const std::string& game_folder,
                            std::vector<std::string>& out) const;

  std::vector<qar::MountedArchive> base_;
  // One index over every base archive, built as they are pushed: each key
  // keeps the first entry in search order, so a lookup never walks tables.
  std::unordered_map<std::string, Hit> base_by_name_;  // ASCII lower-cased name
  std::unordered_map<std::uint32_t, Hit> base_by_hash_;
  std::optional<std::string> loose_root_;
  std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>> replacements_;
  std::unique_ptr<RuntimeArchives> runtime_ = std::make_unique<RuntimeArchives>();
  std::uint64_t identity_ = next_identity();

  static std::uint64_t next_identity();
};

ArchiveTableSet new_archive_table_set();

}  // namespace tarvo2::formats::mount