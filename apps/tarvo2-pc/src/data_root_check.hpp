#pragma once

// --check-data: whether TARVO2_GAME_ROOT names a folder (or a disc image)
// that holds the original game's data folders.

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tarvo2::app {

inline constexpr std::array<std::string_view, 5> kDataRootFolders = {
    "data", "data/audio", "data/qar", "data/content", "data/db"};

// The joined folders that do not exist, in the order above.
std::vector<std::filesystem::path> missing_data_folders(const std::filesystem::path& root);

// Reads TARVO2_GAME_ROOT, reports and returns the exit code.
int run_data_root_check();

}  // namespace tarvo2::app
