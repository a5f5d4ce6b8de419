#pragma once

// An open read-only file of the host, closed when dropped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/io_error.hpp"
#include "lib/tarvo2-platform/src/files/reader.hpp"

namespace tarvo2::platform::files {

class HostFile {
 public:
  HostFile() = default;
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile& operator=(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  // Opens `path` exactly as spelled (no case folding).
  static base::Result<HostFile, IoError> open_read(const std::string& path);

  bool is_open() const { return fd_ >= 0; }
  // One read call: fewer bytes than asked may arrive; 0 at the end.
  base::Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer);
  // Fills the whole buffer or fails; the end of the file is "failed to fill
  // whole buffer".
  base::Result<void, IoError> read_exact(std::span<std::uint8_t> buffer);
  base::Result<std::uint64_t, IoError> seek(SeekFrom where);
  base::Result<std::uint64_t, IoError> length() const;
  base::Result<bool, IoError> is_regular_file() const;

 private:
  explicit HostFile(int fd) : fd_(fd) {}
  int fd_ = -1;  // the system's descriptor
};

}  // namespace tarvo2::platform::files
