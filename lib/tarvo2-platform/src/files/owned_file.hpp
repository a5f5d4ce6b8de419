#pragma once

// Files that the self-updater makes and reads back. A new file is always
// created afresh (an older file or link of that name is removed first and the
// name is never followed through a link), and an open file can be handed on
// as a stdio stream of the same open file, so that what is read is exactly
// what was written and checked, whatever happens to the path meanwhile.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::platform::files {

// Failures carry the operating system's error text ("Permission denied").
class OwnedFile {
 public:
  OwnedFile() = default;
  OwnedFile(OwnedFile&& other) noexcept;
  OwnedFile& operator=(OwnedFile&& other) noexcept;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile();

  // Removes whatever has the name, then creates an empty file for reading
  // and writing; `executable` makes it runnable by its owner and others.
  static base::Result<OwnedFile, std::string> create_new(const std::filesystem::path& path,
                                                         bool executable);
  // Opens an existing file for reading.
  static base::Result<OwnedFile, std::string> open_read(const std::filesystem::path& path);

  base::Result<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  // Forces the contents written so far to the disk.
  base::Result<void, std::string> sync();
  // Closes the file; a failure of the close itself is reported.
  base::Result<void, std::string> close();

  // A stdio stream over the same open file, positioned at its start; the
  // caller owns (and closes) it. The file stays open here as well.
  base::Result<std::FILE*, std::string> stdio_reader() const;

  bool is_open() const { return fd_ >= 0; }

 private:
  explicit OwnedFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tarvo2::platform::files
