#pragma once

// The engine reads its data by path. Paths under the linked asset root
// "__tarvo3_linked__/assets" are not host paths: they are served by the linked
// asset source that the sequel-mode host installs over the user's sequel data
// (each file read once per installation, then shared from a cache), and the
// key "private/game.json" by the built-in game manifest. Every other path is
// read from the host file system.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_file.hpp"

namespace tarvo::data {

using AssetIoError = tarvo2::formats::disc::IoError;
using AssetIoErrorKind = tarvo2::formats::disc::IoErrorKind;
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr std::string_view kLinkedAssetRoot = "__tarvo3_linked__/assets";
inline constexpr std::string_view kGameManifestKey = "private/game.json";
// Served for kGameManifestKey without any source.
extern const std::string_view kBuiltInGameManifest;

// Supplied by the installer over the mounted sequel data. `relative` is the
// key without its leading "private/stock/".
class LinkedAssetSource {
 public:
  virtual ~LinkedAssetSource() = default;
  virtual tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read(
      std::string_view relative) = 0;
};

// The outcome of parsing a path: not under the root, or the key.
struct LinkedAssetKey {
  bool under_root = false;
  std::string key;  // set when under_root
};

tarvo2::base::Result<LinkedAssetKey, AssetIoError> parse_linked_asset_key(std::string_view path);

// True when the path is exactly the root, component by component ('/' and
// '\' both separate; a trailing separator does not matter).
bool is_linked_asset_root(std::string_view path);
// True when the path's last two components are the root's.
bool ends_with_linked_asset_root(std::string_view path);

// Joins a relative path onto a root with one '/'.
std::string join_asset_path(std::string_view root, std::string_view relative);

// Replaces the source and empties the cache; returns kLinkedAssetRoot.
std::string install_linked_asset_source(std::shared_ptr<LinkedAssetSource> source);

tarvo2::base::Result<SharedBytes, AssetIoError> read_linked_asset(std::string_view key);
tarvo2::base::Result<SharedBytes, AssetIoError> read_engine_asset_shared(std::string_view path);
tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read_engine_asset(
    std::string_view path);
tarvo2::base::Result<std::string, AssetIoError> read_engine_asset_text(std::string_view path);
bool engine_asset_exists(std::string_view path);

}  // namespace tarvo::data
