#include "lib/tarvo2-platform/src/files/directory.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

namespace tarvo2::platform::files {

using base::Err;
using base::Result;

Result<PathStatus, IoError> path_status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err(IoError::from_errno(errno));
  return PathStatus{S_ISREG(st.st_mode), S_ISDIR(st.st_mode),
                    static_cast<std::uint64_t>(st.st_size)};
}

bool path_entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<std::vector<DirectoryEntry>, IoError> list_directory(const std::string& path) {
  DIR* handle = ::opendir(path.c_str());
  if (handle == nullptr) return Err(IoError::from_errno(errno));
  std::vector<DirectoryEntry> out;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle);
    if (entry == nullptr) {
      const int error = errno;
      ::closedir(handle);
      if (error != 0) return Err(IoError::from_errno(error));
      return out;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    DirectoryEntry item{std::string(name), false};
    if (entry->d_type == DT_DIR) {
      item.is_directory = true;
    } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // The directory does not tell the type: ask the entry itself.
      std::string full = path;
      if (!full.empty() && full.back() != '/') full += '/';
      full += name;
      struct stat st {};
      item.is_directory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(item));
  }
}

}  // namespace tarvo2::platform::files
