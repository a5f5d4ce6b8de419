#include "lib/tarvo2-platform/src/files/host_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarvo2::platform::files {

using base::Err;
using base::Result;

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

HostFile::HostFile(HostFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<HostFile, IoError> HostFile::open_read(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Err(IoError::from_errno(errno));
  return HostFile(fd);
}

Result<std::size_t, IoError> HostFile::read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return std::size_t{0};
  // A single read call is capped like the host's own (2 GiB on Linux).
  std::size_t want = std::min<std::size_t>(buffer.size(), 0x7ffff000);
  for (;;) {
    ssize_t got = ::read(fd_, buffer.data(), want);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Err(IoError::from_errno(errno));
  }
}

Result<void, IoError> HostFile::read_exact(std::span<std::uint8_t> buffer) {
  return read_exact_from(*this, buffer);
}

Result<std::uint64_t, IoError> HostFile::seek(SeekFrom where) {
  int whence = SEEK_SET;
  if (where.origin == SeekFrom::Origin::kEnd) whence = SEEK_END;
  if (where.origin == SeekFrom::Origin::kCurrent) whence = SEEK_CUR;
  off_t result = ::lseek(fd_, static_cast<off_t>(where.offset), whence);
  if (result < 0) return Err(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(result);
}

Result<std::uint64_t, IoError> HostFile::length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Err(IoError::from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

Result<bool, IoError> HostFile::is_regular_file() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Err(IoError::from_errno(errno));
  return S_ISREG(st.st_mode);
}

}  // namespace tarvo2::platform::files
