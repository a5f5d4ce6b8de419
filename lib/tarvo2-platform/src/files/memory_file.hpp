#pragma once

// A file that lives in memory only and is reachable by a path while it is
// open: for fuzz programs whose readers open files by path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/host_file.hpp"

namespace tarvo2::platform::files {

class MemoryFile {
 public:
  // None when the system offers no such file.
  static std::optional<MemoryFile> create(const std::string& name);

  ~MemoryFile();
  MemoryFile(MemoryFile&& other) noexcept;
  MemoryFile& operator=(MemoryFile&& other) = delete;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Cuts the file to length 0.
  bool clear();
  // Writes `bytes` at `offset`; bytes past the end leave a hole before them.
  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // A path that opens this file.
  const std::string& path() const { return path_; }
  // A read handle of its own.
  base::Result<HostFile, IoError> open_read() const;

 private:
  MemoryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace tarvo2::platform::files
