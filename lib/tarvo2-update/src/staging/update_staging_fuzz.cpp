// Stages arbitrary bytes as a release package into a temporary program
// folder. A refused package must leave the folder exactly as it was, no work
// file may stay, and nothing may ever appear beside the folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "lib/tarvo2-update/src/staging/update_staging.hpp"
#include "lib/tarvo2-update/testing/release_server.hpp"
#include "lib/tarvo2-update/testing/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tarvo2::update::testing::folder_contents;
using tarvo2::update::testing::TempFolder;
using tarvo2::update::testing::write_file;

void fill(const fs::path& program) {
  fs::remove_all(program);
  write_file(program / "tarvo2-pc", "old program");
  write_file(program / "config.json", "settings");
  write_file(program / "data/a.bin", "old a");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TempFolder jail;
  static const fs::path program = jail.path() / "program";
  static auto files = tarvo2::update::staging::system_staging_files();
  fill(program);
  const auto before = folder_contents(program);
  const auto staged = tarvo2::update::staging::stage_update_zip(
      program, std::span<const std::uint8_t>(data, size), "tarvo2-pc", *files);
  const auto after = folder_contents(program);
  if (!staged && after != before) __builtin_trap();
  // Whatever happened, no work file of the staging is left behind.
  for (const auto& [path, contents] : after) {
    if (path.ends_with(".new") || path == "tarvo2-update.journal" ||
        path == "tarvo2-update.cleanup" || path == "tarvo2-update.zip.part") {
      __builtin_trap();
    }
  }
  for (const auto& item : fs::directory_iterator(jail.path())) {
    if (item.path().filename() != "program") __builtin_trap();
  }
  return 0;
}
