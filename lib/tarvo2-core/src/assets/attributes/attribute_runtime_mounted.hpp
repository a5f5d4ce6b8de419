#pragma once

// Mounting an attribute database: the database file and the data files it
// depends on become one immutable, shared AttributeDatabaseShared, indexed
// for the requested classes only.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/assets/attributes/attribute_runtime.hpp"

namespace tarvo2::core::assets::attributes {

// Reads one game file's whole bytes by game path ("data\db\skater.qlt").
// The mounted game data provides it; a failure carries that read's message.
using ReadGameFile =
    std::function<base::Result<std::vector<std::uint8_t>, std::string>(std::string_view path)>;

struct AttributeMountError {
  enum class Kind : std::uint8_t {
    kRead,                // path, cause
    kQuelt,               // error
    kNonassetDependency,  // index, name
  };
  Kind kind = Kind::kRead;
  std::string path;
  std::string cause;
  AttributeError error;
  std::uint64_t index = 0;
  std::string name;

  static AttributeMountError read(std::string path, std::string cause);
  static AttributeMountError quelt(const AttributeError& error);
  static AttributeMountError nonasset_dependency(std::uint64_t index, std::string name);

  // "mounted Quelt data\db\x.qlt: <cause>", "mounted Quelt: <error>",
  // "Quelt dependency 0 (x.bin) needs cross-Quelt resolution".
  std::string message() const;
};

// Mounts the database at `path` ('/' or '\' separators) for `class_keys`:
// only those classes and their collections are indexed. Data files are read
// from the database's folder.
base::Result<AttributeDatabase, AttributeMountError> mount_attribute_runtime(
    const ReadGameFile& read_game_file, std::string_view path,
    std::span<const std::uint64_t> class_keys);

}  // namespace tarvo2::core::assets::attributes
