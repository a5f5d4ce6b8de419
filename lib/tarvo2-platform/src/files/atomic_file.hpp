#pragma once

// Whole-file writes that never leave a half-written file where the user's
// data was. Every save of the program goes through here.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::platform::files {

// A failed whole-file write: the file it was about and the host's error.
struct FileWriteError {
  std::filesystem::path path;
  std::error_code code;
  std::string message() const;  // "{path}: {host's text}"
};

// Replaces `path` with `bytes`: they go to "<path>.tmp" in the same folder
// (so the rename stays on one file system), reach the disk, and only then
// take the old file's place in one step; the folder is then synced where the
// host allows. On failure the old file is whole and the temporary is gone.
base::Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& path,
                                                         std::string_view bytes);

// Creates `path`, which must not exist yet (an older file is never
// overwritten), writes `bytes` and makes them reach the disk.
base::Result<void, FileWriteError> write_new_file(const std::filesystem::path& path,
                                                  std::string_view bytes);

}  // namespace tarvo2::platform::files
