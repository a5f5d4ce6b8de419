#include "lib/tarvo2-update/testing/temp_folder.hpp"

#include <atomic>

#include <fmt/format.h>

#include "lib/tarvo2-platform/src/process/process.hpp"
#include "lib/tarvo2-update/testing/release_server.hpp"

namespace tarvo2::update::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  path_ = fs::temp_directory_path() /
          fmt::format("tarvo2-update-{}-{}", platform::process::current_process_id(), counter++);
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::map<std::string, std::string> folder_contents(const fs::path& folder, bool with_folders) {
  std::map<std::string, std::string> contents;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(item.path(), folder).generic_string();
    if (item.is_symlink()) {
      contents[relative] = "link to " + fs::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      if (with_folders) contents[relative + "/"] = "";
    } else {
      contents[relative] = read_file(item.path());
    }
  }
  return contents;
}

}  // namespace tarvo2::update::testing
