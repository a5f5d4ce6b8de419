#include "lib/tarvo2-platform/src/files/owned_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tarvo2::platform::files {

namespace {

std::string error_text(int error) {
  return std::generic_category().message(error);
}

}  // namespace

OwnedFile::OwnedFile(OwnedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFile::~OwnedFile() {
  if (fd_ >= 0) ::close(fd_);
}

base::Result<OwnedFile, std::string> OwnedFile::create_new(const std::filesystem::path& path,
                                                           bool executable) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return base::Err(error_text(errno));
  const mode_t mode = executable ? 0755 : 0644;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::Err(error_text(errno));
  return OwnedFile(fd);
}

base::Result<OwnedFile, std::string> OwnedFile::open_read(const std::filesystem::path& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return base::Err(error_text(errno));
  return OwnedFile(fd);
}

base::Result<void, std::string> OwnedFile::write_all(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return base::Err(error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return base::Err(error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return base::Ok{};
}

base::Result<void, std::string> OwnedFile::sync() {
  if (fd_ < 0) return base::Err(error_text(EBADF));
  if (::fsync(fd_) != 0) return base::Err(error_text(errno));
  return base::Ok{};
}

base::Result<void, std::string> OwnedFile::close() {
  if (fd_ < 0) return base::Ok{};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return base::Err(error_text(errno));
  return base::Ok{};
}

base::Result<std::FILE*, std::string> OwnedFile::stdio_reader() const {
  if (fd_ < 0) return base::Err(error_text(EBADF));
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return base::Err(error_text(errno));
  std::FILE* stream = ::fdopen(copy, "rb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(copy);
    return base::Err(error_text(error));
  }
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    const int error = errno;
    std::fclose(stream);
    return base::Err(error_text(error));
  }
  return stream;
}

}  // namespace tarvo2::platform::files
