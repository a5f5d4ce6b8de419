#include "engine/tarvo-data/src/linked_assets.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"

namespace tarvo::data {

using tarvo2::base::Err;
using tarvo2::base::Result;

const std::string_view kBuiltInGameManifest =
    R"({"version":1,"action_graph":"private/stock/data/state/ActionGraph_OnBoard.stategraph",)"
    R"("motion_graph":"private/stock/data/state/MotionGraph_OnBoard.stategraph"})";

namespace {

constexpr std::string_view kStockPrefix = "private/stock/";
constexpr std::string_view kRootFirst = "__tarvo3_linked__";
constexpr std::string_view kRootSecond = "assets";

AssetIoError invalid_data(std::string text) {
  return AssetIoError{AssetIoErrorKind::kInvalidData, std::move(text)};
}

AssetIoError missing(std::string_view key) {
  return AssetIoError{AssetIoErrorKind::kNotFound,
                      "Linked Tarvo 3 asset missing: " + std::string(key)};
}

// Components split at the given separators. Empty components (doubled or
// trailing separators) are dropped; a leading separator becomes the root
// component "/".
std::vector<std::string_view> split_components(std::string_view path, bool backslash_separates) {
  std::vector<std::string_view> parts;
  auto is_separator = [&](char c) { return c == '/' || (backslash_separates && c == '\\'); };
  if (!path.empty() && is_separator(path.front())) parts.push_back("/");
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

struct Registry {
  std::shared_mutex source_lock;
  std::shared_ptr<LinkedAssetSource> source;
  std::mutex cache_lock;
  std::map<std::string, SharedBytes, std::less<>> cache;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

Result<std::vector<std::uint8_t>, AssetIoError> read_host_bytes(std::string_view path) {
  auto reader = tarvo2::formats::disc::open_host_file_plain(path);
  if (!reader) return Err(std::move(reader).error());
  return reader->read_to_end();
}

}  // namespace

Result<LinkedAssetKey, AssetIoError> parse_linked_asset_key(std::string_view path) {
  const auto parts = split_components(path, false);
  if (parts.size() < 2 || parts[0] != kRootFirst || parts[1] != kRootSecond) {
    return LinkedAssetKey{};
  }
  std::string key;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part == "/" || part == "." || part == "..") {
      return Err(invalid_data("Invalid linked asset path"));
    }
    if (!tarvo2::base::is_valid_utf8(part)) {
      return Err(invalid_data("Non-UTF-8 linked asset path"));
    }
    if (!key.empty()) key.push_back('/');
    key.append(part);
  }
  bool valid = !key.empty() && key.find_first_of(std::string_view(":\\\0", 3)) == std::string::npos;
  if (valid) {
    // Segments as the key text has them: an empty one cannot come from the
    // components above, but the rule belongs to the key, not to the splitter.
    std::size_t start = 0;
    for (std::size_t i = 0; i <= key.size(); ++i) {
      if (i == key.size() || key[i] == '/') {
        const std::string_view segment = std::string_view(key).substr(start, i - start);
        if (segment.empty() || segment == "." || segment == "..") valid = false;
        start = i + 1;
      }
    }
  }
  if (!valid) return Err(invalid_data("Invalid linked asset key"));
  return LinkedAssetKey{true, std::move(key)};
}

bool is_linked_asset_root(std::string_view path) {
  const auto parts = split_components(path, true);
  return parts.size() == 2 && parts[0] == kRootFirst && parts[1] == kRootSecond;
}

bool ends_with_linked_asset_root(std::string_view path) {
  const auto parts = split_components(path, true);
  return parts.size() >= 2 && parts[parts.size() - 2] == kRootFirst && parts.back() == kRootSecond;
}

std::string join_asset_path(std::string_view root, std::string_view relative) {
  std::string joined(root);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(relative);
  return joined;
}

std::string install_linked_asset_source(std::shared_ptr<LinkedAssetSource> source) {
  Registry& reg = registry();
  std::unique_lock lock(reg.source_lock);
  std::shared_ptr<LinkedAssetSource> previous = std::exchange(reg.source, std::move(source));
  {
    std::lock_guard cache_guard(reg.cache_lock);
    reg.cache.clear();
  }
  previous.reset();
  return std::string(kLinkedAssetRoot);
}

Result<SharedBytes, AssetIoError> read_linked_asset(std::string_view key) {
  if (key == kGameManifestKey) {
    return std::make_shared<const std::vector<std::uint8_t>>(kBuiltInGameManifest.begin(),
                                                             kBuiltInGameManifest.end());
  }
  if (!key.starts_with(kStockPrefix)) return Err(missing(key));
  Registry& reg = registry();
  // Held to the end so that the source cannot be replaced mid-read.
  std::shared_lock lock(reg.source_lock);
  if (!reg.source) return Err(missing(key));
  const std::string_view relative = key.substr(kStockPrefix.size());
  {
    std::lock_guard cache_guard(reg.cache_lock);
    if (auto it = reg.cache.find(relative); it != reg.cache.end()) return it->second;
  }
  // The cache lock is not held across the source's read: concurrent misses of
  // one path may both read it, and the last insertion wins.
  auto bytes = reg.source->read(relative);
  if (!bytes) return Err(std::move(bytes).error());
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value());
  {
    std::lock_guard cache_guard(reg.cache_lock);
    reg.cache.insert_or_assign(std::string(relative), shared);
  }
  return SharedBytes(shared);
}

Result<SharedBytes, AssetIoError> read_engine_asset_shared(std::string_view path) {
  auto parsed = parse_linked_asset_key(path);
  if (!parsed) return Err(std::move(parsed).error());
  if (parsed->under_root) return read_linked_asset(parsed->key);
  auto bytes = read_host_bytes(path);
  if (!bytes) return Err(std::move(bytes).error());
  return SharedBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes).value()));
}

Result<std::vector<std::uint8_t>, AssetIoError> read_engine_asset(std::string_view path) {
  auto parsed = parse_linked_asset_key(path);
  if (!parsed) return Err(std::move(parsed).error());
  if (!parsed->under_root) return read_host_bytes(path);
  auto shared = read_linked_asset(parsed->key);
  if (!shared) return Err(std::move(shared).error());
  return std::vector<std::uint8_t>(**shared);
}

Result<std::string, AssetIoError> read_engine_asset_text(std::string_view path) {
  auto bytes = read_engine_asset(path);
  if (!bytes) return Err(std::move(bytes).error());
  std::string text(bytes->begin(), bytes->end());
  if (!tarvo2::base::is_valid_utf8(text)) {
    return Err(invalid_data("stream did not contain valid UTF-8"));
  }
  return text;
}

bool engine_asset_exists(std::string_view path) {
  auto parsed = parse_linked_asset_key(path);
  if (!parsed) return false;
  if (!parsed->under_root) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(std::string(path)), error);
  }
  return read_linked_asset(parsed->key).has_value();
}

}  // namespace tarvo::data
