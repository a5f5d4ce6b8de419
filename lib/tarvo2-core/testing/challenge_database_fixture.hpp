#pragma once

// Test helpers for the challenge attribute database: game data holding
// databases built by the attribute writer, and loading them.

#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_loading.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::challenge::testing {

// Installs a written database as `folder\name` with its data files beside it.
inline void install_database(formats::mount::ArchiveTableSet& data, std::string_view folder,
                             std::string_view name, const formats::testing::AttribFiles& files) {
  const std::string prefix = std::string(folder) + "\\";
  data.install_replacement_file(prefix + std::string(name), files.database);
  for (const auto& [file, bytes] : files.data_files) {
    data.install_replacement_file(prefix + file, bytes);
  }
}

// A database built from one written file, which must load.
inline ChallengeAttributeDatabase load_one(const formats::testing::AttribWriter& writer) {
  formats::mount::ArchiveTableSet data;
  install_database(data, "data\\db", "test.qlt", writer.build());
  const std::vector<std::string> paths = {"data\\db\\test.qlt"};
  auto built = build_challenge_database(data, paths);
  if (!built) base::panic("test challenge database did not load: " + built.error());
  return std::move(built).value();
}

}  // namespace tarvo2::core::challenge::testing
