#include "lib/tarvo2-platform/src/files/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvo2::platform::files {

namespace {

std::error_code last_error() {
  return std::error_code(errno, std::generic_category());
}

// Writes everything (a short write is continued) and syncs; the descriptor
// stays open.
std::error_code write_all_and_sync(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return last_error();
  return {};
}

base::Result<void, FileWriteError> failure(const std::filesystem::path& path,
                                           std::error_code code) {
  return base::Err(FileWriteError{path, code});
}

}  // namespace

std::string FileWriteError::message() const {
  return path.string() + ": " + code.message();
}

base::Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& path,
                                                         std::string_view bytes) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure(temporary, last_error());
  std::error_code error = write_all_and_sync(fd, bytes);
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return failure(temporary, error);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = last_error();
    ::unlink(temporary.c_str());
    return failure(path, error);
  }
  // Make the rename itself durable; a folder that cannot be synced does not
  // undo a save that has already happened.
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path sync_folder = folder.empty() ? "." : folder;
  const int folder_fd = ::open(sync_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    (void)::fsync(folder_fd);
    ::close(folder_fd);
  }
  return base::Ok{};
}

base::Result<void, FileWriteError> write_new_file(const std::filesystem::path& path,
                                                  std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return failure(path, last_error());
  const std::error_code error = write_all_and_sync(fd, bytes);
  ::close(fd);
  if (error) return failure(path, error);
  return base::Ok{};
}

}  // namespace tarvo2::platform::files
