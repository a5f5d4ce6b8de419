#pragma once

// Staging of a verified release package into the program's folder. The whole
// archive is checked before anything is written; every new file is written
// beside its target as "<name>.new" and forced to disk; only then are the
// files swapped, each replaced file kept as "<name>.old". A journal in the
// folder records the work while it is under way, so that a failure, or a
// process that dies at any point, ends with the folder as it was: the undo
// runs at once, or at the next clean-up. The user's own files are never
// written.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-platform/src/files/owned_file.hpp"
#include "lib/tarvo2-update/src/staging/staging_files.hpp"

namespace tarvo2::update::staging {

inline constexpr std::string_view kPackageWorkName = "tarvo2-update.zip.part";
inline constexpr std::string_view kCleanupListName = "tarvo2-update.cleanup";
inline constexpr std::string_view kJournalName = "tarvo2-update.journal";
// The most that all files of a package may unpack to together.
inline constexpr std::uint64_t kLargestUnpackedTotal = std::uint64_t{1} << 32;

// The relative paths of the files that replaced existing ones, or a message.
using StagingResult = base::Result<std::vector<std::string>, std::string>;

// Opens the package by its path, then stages it as below.
StagingResult stage_update_zip(const std::filesystem::path& program_folder,
                               const std::filesystem::path& package,
                               std::string_view executable_name);

// Stages the package from a file that is already open: it is read through
// this handle and never opened again by name, so what is unpacked is what
// was checked.
StagingResult stage_update_zip(const std::filesystem::path& program_folder,
                               const platform::files::OwnedFile& package,
                               std::string_view executable_name, StagingFiles& files);

// Stages a package held in memory.
StagingResult stage_update_zip(const std::filesystem::path& program_folder,
                               std::span<const std::uint8_t> package,
                               std::string_view executable_name, StagingFiles& files);

// Finishes what an earlier staging left: undoes one that did not complete,
// then removes the package work file and the replaced files that the
// clean-up list names. True when nothing is left to clean up.
bool clean_up_after_update(const std::filesystem::path& program_folder);
bool clean_up_after_update(const std::filesystem::path& program_folder, StagingFiles& files);

}  // namespace tarvo2::update::staging
