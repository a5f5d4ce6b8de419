#include "lib/tarvo2-formats/src/disc/host_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/ascii_case.hpp"

namespace tarvo2::formats {

using base::Err;
using base::Ok;
using base::Result;

namespace {

IoErrorKind kind_of_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return IoErrorKind::kNotFound;
    case EACCES:
    case EPERM:
      return IoErrorKind::kPermissionDenied;
    case EISDIR:
      return IoErrorKind::kIsADirectory;
    case ENOTDIR:
      return IoErrorKind::kNotADirectory;
    case EINVAL:
      return IoErrorKind::kInvalidInput;
    default:
      return IoErrorKind::kOther;
  }
}

std::string_view kind_description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::kNotFound:
      return "entity not found";
    case IoErrorKind::kPermissionDenied:
      return "permission denied";
    case IoErrorKind::kIsADirectory:
      return "is a directory";
    case IoErrorKind::kNotADirectory:
      return "not a directory";
    case IoErrorKind::kInvalidInput:
      return "invalid input parameter";
    case IoErrorKind::kInvalidData:
      return "invalid data";
    case IoErrorKind::kUnexpectedEof:
      return "unexpected end of file";
    case IoErrorKind::kOther:
      break;
  }
  return "other error";
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` ignoring ASCII case; the smallest
// when several do, so the choice does not depend on the directory's order.
std::optional<std::string> find_case_insensitive(const std::string& dir, std::string_view name) {
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(handle)) {
    std::string_view candidate(entry->d_name);
    if (!base::ascii_equals_ignore_case(candidate, name)) continue;
    if (!best || candidate < *best) best = std::string(candidate);
  }
  ::closedir(handle);
  return best;
}

}  // namespace

IoError IoError::from_errno(int error_number) {
  return IoError{kind_of_errno(error_number),
                 fmt::format("{} (os error {})", std::strerror(error_number), error_number)};
}

IoError IoError::unexpected_eof() {
  return IoError{IoErrorKind::kUnexpectedEof, "failed to fill whole buffer"};
}

std::string IoError::message() const {
  if (!text.empty()) return text;
  return std::string(kind_description(kind));
}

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

std::optional<std::uint64_t> seek_target(SeekFrom where, std::uint64_t position,
                                         std::uint64_t length) {
  std::uint64_t from = 0;
  switch (where.origin) {
    case SeekFrom::Origin::kStart:
      if (where.offset < 0) return std::nullopt;
      return static_cast<std::uint64_t>(where.offset);
    case SeekFrom::Origin::kEnd:
      from = length;
      break;
    case SeekFrom::Origin::kCurrent:
      from = position;
      break;
  }
  if (where.offset < 0) {
    const std::uint64_t back = static_cast<std::uint64_t>(-(where.offset + 1)) + 1;
    if (back > from) return std::nullopt;
    return from - back;
  }
  const auto forward = static_cast<std::uint64_t>(where.offset);
  if (forward > std::numeric_limits<std::uint64_t>::max() - from) return std::nullopt;
  return from + forward;
}

std::string join_host_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && !is_path_separator(out.back())) out += '/';
  out += name;
  return out;
}

std::string resolve_host_path(std::string_view path) {
  std::string spelled(path);
  for (char& c : spelled) {
    if (c == '\\') c = '/';
  }
  if (spelled.empty() || path_exists(spelled)) return spelled;

  // Walk from the root (or the working folder) and fix each component.
  std::string current = spelled.front() == '/' ? "/" : "";
  std::size_t pos = 0;
  bool lost = false;  // once a component is missing, the rest stays as given
  while (pos <= spelled.size()) {
    std::size_t next = spelled.find('/', pos);
    if (next == std::string::npos) next = spelled.size();
    std::string_view name(spelled.data() + pos, next - pos);
    pos = next + 1;
    if (name.empty()) continue;
    std::string candidate = join_host_path(current, name);
    if (!lost && name != "." && name != ".." && !path_exists(candidate)) {
      if (auto found = find_case_insensitive(current, name)) {
        candidate = join_host_path(current, *found);
      } else {
        lost = true;
      }
    }
    current = std::move(candidate);
  }
  if (!spelled.empty() && spelled.back() == '/' && current.back() != '/') current += '/';
  return current;
}

}  // namespace tarvo2::formats
