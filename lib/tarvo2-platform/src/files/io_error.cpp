#include "lib/tarvo2-platform/src/files/io_error.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace tarvo2::platform::files {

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

}  // namespace tarvo2::platform::files
