#pragma once

// Opening QAR archives and reading their entries: whole entries (raw, packed
// or assembled from chunks) and byte ranges of an entry's logical bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/qar/archive_error.hpp"
#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"

namespace tarvo2::formats::qar {

// How a file's bytes are stored.
enum class StorageKind : std::uint8_t { kRaw = 0, kPacked = 1, kChunked = 2 };

// The result of a range read: the requested bytes, the logical length of the
// whole file, and how it is stored.
struct GameFileRange {
  std::vector<std::uint8_t> bytes;
  std::uint64_t logical_length = 0;
  StorageKind kind = StorageKind::kRaw;
};

// Reads exactly the table's bytes from the start of `reader` and parses them.
// I/O failures name `path`.
base::Result<ArchiveToc, ArchiveError> read_archive_toc(GameDataReader& reader,
                                                        const std::string& path);

// Opens an archive whose table lies at the start of its own data source.
base::Result<MountedArchive, ArchiveError> open_archive(
    std::shared_ptr<const ArchiveDataSource> source);

// Opens the archive at a host path. With `look_for_sidecar`, a file beside it
// with the extension `qh` holds the table instead when it exists; the entries
// are still read from the archive itself.
base::Result<MountedArchive, ArchiveError> open_archive_at_path(std::string archive_path,
                                                                bool look_for_sidecar);

// The entry a game path names (either separator), read whole.
base::Result<std::vector<std::uint8_t>, ArchiveError> read_archive_entry(
    const MountedArchive& archive, std::string_view game_path);

// An entry's complete logical bytes.
base::Result<std::vector<std::uint8_t>, ArchiveError> read_archive_entry_data(
    const MountedArchive& archive, const ArchiveTocEntry& entry);

// Bytes `start` to `end` of an entry's logical bytes. Raw entries read only
// those bytes; packed and chunked entries are unpacked whole.
base::Result<GameFileRange, ArchiveError> read_archive_entry_range(const MountedArchive& archive,
                                                                   const ArchiveTocEntry& entry,
                                                                   std::uint64_t start,
                                                                   std::uint64_t end);

}  // namespace tarvo2::formats::qar