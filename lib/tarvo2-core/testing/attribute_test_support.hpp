#pragma once

// Test helpers shared by the attribute runtime tests: mounting databases
// built by the attribute writer from an in-memory game-file table.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime_mounted.hpp"
#include "lib/tarvo2-formats/testing/attrib_writer.hpp"

namespace tarvo2::core::assets::attributes::test_support {

inline constexpr const char* kDatabasePath = "data\\db\\test.qlt";

struct GameFiles {
  std::map<std::string, std::vector<std::uint8_t>> files;

  explicit GameFiles(const formats::testing::AttribFiles& built) {
    files[kDatabasePath] = built.database;
    for (const auto& [name, bytes] : built.data_files) files["data\\db\\" + name] = bytes;
  }

  ReadGameFile reader() const {
    return [this](std::string_view path) -> base::Result<std::vector<std::uint8_t>, std::string> {
      // Game paths take either separator, as the mounted game data does.
      std::string normalised(path);
      for (auto& ch : normalised) {
        if (ch == '/') ch = '\\';
      }
      const auto it = files.find(normalised);
      if (it == files.end()) return base::Err(std::string("entry not found"));
      return it->second;
    };
  }
};

inline base::Result<AttributeDatabase, AttributeMountError> mount(
    const formats::testing::AttribFiles& built, const std::vector<std::uint64_t>& classes) {
  GameFiles files(built);
  return mount_attribute_runtime(files.reader(), kDatabasePath, classes);
}

// Mounts a database that must mount.
inline AttributeDatabase mount_ok(const formats::testing::AttribWriter& writer,
                                  const std::vector<std::uint64_t>& classes) {
  auto mounted = mount(writer.build(), classes);
  if (!mounted.ok()) base::panic("test database did not mount: " + mounted.error().message());
  return std::move(mounted).value();
}

}  // namespace tarvo2::core::assets::attributes::test_support
