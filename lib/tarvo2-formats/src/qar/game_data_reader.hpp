#pragma once

// The reader over an archive's data source, and the source itself. Archives
// never hold a file handle: every read opens its source afresh, reads at
// offsets and drops the reader. A host file (plain, or a window of a disc
// image), a file inside a content package and bytes in memory are all
// sources of this shape.

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"

namespace tarvo2::formats::qar {

// An opened source of bytes with a known length.
class GameDataReader {
 public:
  virtual ~GameDataReader() = default;
  // The source's length in bytes.
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes at `offset`; fewer bytes than asked for is an
  // `IoError::unexpected_eof` failure.
  virtual base::Result<void, disc::IoError> read_exact_at(std::uint64_t offset,
                                                    std::span<std::uint8_t> out) = 0;
};

// `read_exact_at` over a reader that seeks and then reads (a host file, a
// package file): offsets past the signed range cannot lie in any file.
template <typename Reader>
base::Result<void, disc::IoError> seek_and_read_exact(Reader& reader, std::uint64_t offset,
                                                std::span<std::uint8_t> out) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return base::Err(disc::IoError::unexpected_eof());
  }
  TARVO2_TRY(reader.seek(disc::SeekFrom::start(static_cast<std::int64_t>(offset))));
  return reader.read_exact(out);
}

// Where an archive's bytes live; opened once per read.
class ArchiveDataSource {
 public:
  virtual ~ArchiveDataSource() = default;
  // The host path (or package path) as text, for messages and the read hook.
  virtual const std::string& path() const = 0;
  // The name of the file the bytes lie in: by default the last component of
  // the path; a source inside a container names its own file there.
  virtual std::string file_name() const;
  virtual base::Result<std::unique_ptr<GameDataReader>, disc::IoError> open() const = 0;
};

// Reads `count` bytes at `offset` into a new buffer. The count is checked
// against the source's length before anything is allocated, so a size read
// from a hostile file cannot ask for more memory than the file holds.
base::Result<std::vector<std::uint8_t>, disc::IoError> read_exact_bytes(GameDataReader& reader,
                                                                  std::uint64_t offset,
                                                                  std::uint64_t count);

}  // namespace tarvo2::formats::qar