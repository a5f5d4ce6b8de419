#pragma once

// The host file system as the game data layer sees it: I/O errors with a
// kind and a text, an owned read-only file handle, and the spelling rules of
// the game's paths. The game was written for a file system that ignores
// letter case and uses backslashes; on this host both separators are
// accepted and a component whose letter case differs is still found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats {

enum class IoErrorKind {
  kNotFound,
  kPermissionDenied,
  kIsADirectory,
  kNotADirectory,
  kInvalidInput,
  kInvalidData,
  kUnexpectedEof,
  kOther,
};

// One failed host operation. `text` is the whole message; an empty text
// stands for the kind's own description ("invalid input parameter").
struct IoError {
  IoErrorKind kind = IoErrorKind::kOther;
  std::string text;

  // "No such file or directory (os error 2)", kind from the errno value.
  static IoError from_errno(int error_number);
  static IoError unexpected_eof();  // "failed to fill whole buffer"

  std::string message() const;
};

// Where a seek counts from. From the start the offset must not be negative.
struct SeekFrom {
  enum class Origin { kStart, kEnd, kCurrent };
  Origin origin = Origin::kStart;
  std::int64_t offset = 0;

  static SeekFrom start(std::int64_t offset) { return {Origin::kStart, offset}; }
  static SeekFrom end(std::int64_t offset) { return {Origin::kEnd, offset}; }
  static SeekFrom current(std::int64_t offset) { return {Origin::kCurrent, offset}; }
};

// The position a seek asks for, from the current position and the length;
// none when it would fall before the start or past the u64 range.
std::optional<std::uint64_t> seek_target(SeekFrom where, std::uint64_t position,
                                         std::uint64_t length);

// Fills `buffer` from a reader whose `read` may deliver fewer bytes than
// asked; the end of the data is "failed to fill whole buffer".
template <typename Reader>
base::Result<void, IoError> read_exact_from(Reader& reader, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    std::size_t got = TARVO2_TRY(reader.read(buffer));
    if (got == 0) return base::Err(IoError::unexpected_eof());
    buffer = buffer.subspan(got);
  }
  return base::Ok{};
}

// Everything a reader still delivers. `reserve` is a capacity hint the
// caller has checked against the real source.
template <typename Reader>
base::Result<std::vector<std::uint8_t>, IoError> read_to_end_from(Reader& reader,
                                                                  std::size_t reserve) {
  std::vector<std::uint8_t> out;
  out.reserve(reserve);
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (;;) {
    std::size_t got = TARVO2_TRY(reader.read(chunk));
    if (got == 0) return out;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

// An open read-only file of the host. Closed when dropped.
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
  // Takes over an open descriptor.
  static HostFile adopt(int fd) { return HostFile(fd); }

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
  int fd_ = -1;
};

// True for '/' and '\\': the game's paths use the latter.
inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// The spelling of `path` that exists on the host: separators become '/',
// and each component that is missing as spelled is replaced by an entry of
// its directory that equals it ignoring ASCII letter case (the smallest such
// name when several do). Components that cannot be found are kept as given,
// so the host reports the missing path itself.
std::string resolve_host_path(std::string_view path);

// `dir` and `name` joined with one '/'.
std::string join_host_path(std::string_view dir, std::string_view name);

}  // namespace tarvo2::formats
