#pragma once

// What the host says about a path and a directory's entries, where
// std::filesystem would hide the host's own error text or cost a call per
// entry.

#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/io_error.hpp"

namespace tarvo2::platform::files {

// The object a path names, symbolic links followed.
struct PathStatus {
  bool is_regular_file = false;
  bool is_directory = false;
  std::uint64_t size = 0;
};

base::Result<PathStatus, IoError> path_status(const std::string& path);

// True when the path itself names an entry (a dangling link counts).
bool path_entry_exists(const std::string& path);

struct DirectoryEntry {
  std::string name;
  bool is_directory = false;  // symbolic links followed
};

// The entries of `path` except "." and "..", in the host's order.
base::Result<std::vector<DirectoryEntry>, IoError> list_directory(const std::string& path);

}  // namespace tarvo2::platform::files
