#pragma once

// Console content packages (STFS), read in place: the header is checked,
// the file table is read, and any file of the package opens as a seekable
// reader that follows the package's block layout around the hash-table
// blocks that interrupt the data. No hash or signature is verified.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"

namespace tarvo2::formats::stfs {

inline constexpr std::uint64_t kStfsBlockSize = 4096;
inline constexpr std::size_t kStfsHeaderReadSize = 0x1611;
inline constexpr std::size_t kStfsLocaleCount = 18;

struct StfsFileEntry {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t first_block = 0;
  std::uint32_t allocated_blocks = 0;
  std::int16_t parent = -1;  // entry index of the directory; -1 for the root
  bool is_directory = false;
  bool consecutive = false;
};

struct StfsPackage {
  std::string path;
  std::array<std::string, kStfsLocaleCount> display_names;
  std::array<std::string, kStfsLocaleCount> descriptions;
  std::vector<StfsFileEntry> entries;  // in table order
  std::uint64_t data_base = 0;
  std::uint32_t layout_shift = 0;  // 0 or 1
  std::array<std::uint8_t, 4> magic{};
  std::uint32_t content_type = 0;
  std::uint32_t title_id = 0;
  std::uint32_t allocated_blocks = 0;
};

struct ContentPackageError {
  enum class Kind { kIo, kNotPackage, kBadHeader, kBadFile, kFragmented };
  Kind kind = Kind::kNotPackage;
  // kIo: the package path; kBadHeader: the part ("volume descriptor",
  // "file table"); kBadFile, kFragmented: the file name.
  std::string subject;
  disc::IoError io;  // kIo only

  static ContentPackageError io_error(std::string path, disc::IoError error);
  static ContentPackageError not_package();
  static ContentPackageError bad_header(std::string what);
  static ContentPackageError bad_file(std::string name);
  static ContentPackageError fragmented(std::string name);

  std::string message() const;
  // The I/O error underneath (kIo only).
  std::optional<disc::IoError> source() const;
};

// Where one package file's bytes lie. Cheap to copy; the block list of a
// fragmented file is built once and shared.
struct StfsFileSource {
  std::string package_path;
  std::string file_name;
  std::uint64_t size = 0;
  std::uint64_t data_base = 0;
  std::uint32_t layout_shift = 0;
  std::uint32_t first_block = 0;                              // without a block list
  std::shared_ptr<const std::vector<std::uint32_t>> blocks;  // null: consecutive
};

// A package file opened for reading, with its own handle on the package.
class StfsFileReader {
 public:
  StfsFileReader(StfsFileSource source, disc::HostFileReader package)
      : source_(std::move(source)), package_(std::move(package)) {}

  // Bytes delivered, 0 at the end. No read crosses a hash-table block.
  base::Result<std::size_t, disc::IoError> read(std::span<std::uint8_t> buffer);
  // Touches no file; a position before the start fails and is not taken.
  base::Result<std::uint64_t, disc::IoError> seek(disc::SeekFrom where);

  base::Result<void, disc::IoError> read_exact(std::span<std::uint8_t> buffer);
  base::Result<std::vector<std::uint8_t>, disc::IoError> read_to_end();

  std::uint64_t size() const { return source_.size; }
  std::uint64_t position() const { return position_; }
  const StfsFileSource& source() const { return source_; }

 private:
  StfsFileSource source_;
  disc::HostFileReader package_;
  std::uint64_t position_ = 0;
};

bool is_stfs_magic(std::span<const std::uint8_t> first_bytes);

// Any file may be probed: one that is too short or has another magic is
// `kNotPackage`.
base::Result<StfsPackage, ContentPackageError> read_stfs_file_table(std::string_view path);

// The first of the 18 texts that is not empty, or the empty text.
std::string first_display_name(const StfsPackage& package);
std::string first_description(const StfsPackage& package);

base::Result<StfsFileSource, ContentPackageError> open_stfs_entry(const StfsPackage& package,
                                                                 const StfsFileEntry& entry);
base::Result<StfsFileReader, disc::IoError> open_stfs_file(const StfsFileSource& source);

// Byte offset of data block `block` in the package file.
std::uint64_t stfs_block_offset(std::uint64_t data_base, std::uint32_t layout_shift,
                                std::uint32_t block);

std::uint32_t read_u24_le(std::span<const std::uint8_t> bytes, std::size_t offset);
// One text field: UTF-16BE up to the first zero unit, unpaired surrogates
// replaced by U+FFFD, white space trimmed at both ends.
std::string decode_utf16be_text(std::span<const std::uint8_t> field);
// The 18 fields of 128 bytes that start at `offset`.
std::array<std::string, kStfsLocaleCount> read_stfs_locale_texts(std::span<const std::uint8_t> header,
                                                                 std::size_t offset);

}  // namespace tarvo2::formats::stfs