#pragma once

// Opening a game file as a stream: raw entries are read straight from the
// archive as the caller goes (movies are large and played front to back);
// packed entries cannot be read that way and come back whole.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

namespace tarvo2::formats::stream {

// An open archive source positioned at an entry's first stored byte and
// limited to its stored size.
class EntryReader {
 public:
  EntryReader(std::unique_ptr<qar::GameDataReader> source, std::uint64_t offset, std::uint64_t limit)
      : source_(std::move(source)), offset_(offset), limit_(limit) {}

  // Up to `buffer.size()` bytes; 0 at the end of the entry.
  base::Result<std::size_t, disc::IoError> read(std::span<std::uint8_t> buffer);
  std::uint64_t position() const { return position_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::unique_ptr<qar::GameDataReader> source_;
  std::uint64_t offset_;
  std::uint64_t limit_;
  std::uint64_t position_ = 0;
};

struct ArchiveEntryStream {
  // A reader for raw entries (`chunkref` entries too: they are not assembled
  // here), or the unpacked bytes of packed entries.
  std::variant<EntryReader, std::vector<std::uint8_t>> content;
};

// Searches the archives only (base, then run-time); replacement files and
// loose files are not streams.
base::Result<ArchiveEntryStream, qar::ArchiveError> open_game_file_stream(const mount::ArchiveTableSet& set,
                                                                     std::string_view path);

}  // namespace tarvo2::formats::stream