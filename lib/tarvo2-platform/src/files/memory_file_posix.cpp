#include "lib/tarvo2-platform/src/files/memory_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace tarvo2::platform::files {

std::optional<MemoryFile> MemoryFile::create(const std::string& name) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return MemoryFile(fd, "/proc/self/fd/" + std::to_string(fd));
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

bool MemoryFile::clear() {
  return ::ftruncate(fd_, 0) == 0;
}

bool MemoryFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

base::Result<HostFile, IoError> MemoryFile::open_read() const {
  return HostFile::open_read(path_);
}

}  // namespace tarvo2::platform::files
