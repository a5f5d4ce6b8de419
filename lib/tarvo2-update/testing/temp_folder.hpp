#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tarvo2::update::testing {

// A folder of its own for one test, removed afterwards.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Every file below `folder` (relative path with "/" -> contents), and every
// folder as "<path>/" -> "", for comparing a folder before and after.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder,
                                                   bool with_folders = true);

}  // namespace tarvo2::update::testing
