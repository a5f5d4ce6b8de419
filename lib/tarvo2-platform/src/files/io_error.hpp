#pragma once

// The failure of one host I/O operation: a kind that callers branch on and
// the whole text that the user sees.

#include <string>

namespace tarvo2::platform::files {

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

// `text` is the whole message; an empty text stands for the kind's own
// description ("invalid input parameter").
struct IoError {
  IoErrorKind kind = IoErrorKind::kOther;
  std::string text;

  // "No such file or directory (os error 2)", kind from the errno value.
  static IoError from_errno(int error_number);
  static IoError unexpected_eof();  // "failed to fill whole buffer"

  std::string message() const;
};

}  // namespace tarvo2::platform::files
