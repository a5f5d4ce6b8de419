#pragma once

// Every change that staging makes to the program's folder goes through this
// interface, one call per file operation, so that tests can make any single
// operation fail, or every operation from one on (as if the process had
// died there), and check that the folder never ends up half updated.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::update::staging {

class StagingFiles {
 public:
  virtual ~StagingFiles() = default;

  // Failures are the operating system's error text.
  virtual base::Result<void, std::string> create_folders(const std::filesystem::path& folder) = 0;
  // Starts a new file in place of anything of that name; one at a time.
  virtual base::Result<void, std::string> create_file(const std::filesystem::path& path,
                                                      bool executable) = 0;
  virtual base::Result<void, std::string> write(std::span<const std::uint8_t> bytes) = 0;
  // Forces the file's contents to the disk and closes it.
  virtual base::Result<void, std::string> finish_file() = 0;
  // Closes an unfinished file (after a failure); cannot fail.
  virtual void drop_file() = 0;
  // Replaces `to` when it exists.
  virtual base::Result<void, std::string> rename(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) = 0;
  // True when something was removed, false when nothing had the name.
  virtual base::Result<bool, std::string> remove(const std::filesystem::path& path) = 0;
};

// The real file system.
std::unique_ptr<StagingFiles> system_staging_files();

// Writes a whole small file through `files`: a new file beside it, filled,
// forced to disk, then renamed over `path`, so that the file is either the
// old one or the new one.
base::Result<void, std::string> replace_small_file(StagingFiles& files,
                                                   const std::filesystem::path& path,
                                                   std::string_view text);

}  // namespace tarvo2::update::staging
