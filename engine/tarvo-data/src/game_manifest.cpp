#include "engine/tarvo-data/src/game_manifest.hpp"

#include <fmt/format.h>

#include "engine/tarvo-data/src/game_assets_document.hpp"
#include "engine/tarvo-data/src/linked_assets.hpp"

namespace tarvo::data {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

// The extension of the path's last component, as a file-name split finds it
// (a leading dot names a file, not an extension).
std::string_view last_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || file == "..") return {};
  return file.substr(dot + 1);
}

}  // namespace

Result<void, std::string> check_manifest_graph_path(std::string_view value,
                                                    std::string_view key_name) {
  bool relative = !value.empty() && value.find_first_of("#:\\") == std::string_view::npos &&
                  value.front() != '/';
  if (relative) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
      if (i == value.size() || value[i] == '/') {
        const std::string_view part = value.substr(start, i - start);
        if (part == "." || part == "..") relative = false;
        start = i + 1;
      }
    }
  }
  if (!relative) {
    return Err(fmt::format("{} must be a relative asset path using forward slashes", key_name));
  }
  if (last_extension(value) != "stategraph") {
    return Err(fmt::format("{} must name a .{} file", key_name, "stategraph"));
  }
  return Ok{};
}

Result<GameAssets, std::string> parse_game_manifest(std::string_view text) {
  auto assets = parse_game_assets(text);
  if (!assets) return Err("Invalid game asset manifest: " + assets.error());
  if (assets->version != 1) {
    return Err(fmt::format("Unsupported asset manifest version {}", assets->version));
  }
  TARVO2_TRY(check_manifest_graph_path(assets->action_graph, "action_graph"));
  TARVO2_TRY(check_manifest_graph_path(assets->motion_graph, "motion_graph"));
  return std::move(assets).value();
}

Result<GameAssets, std::string> load_game_manifest(std::string_view root) {
  const std::string path = join_asset_path(root, kGameManifestKey);
  auto text = read_engine_asset_text(path);
  if (!text) return Err(fmt::format("{}: {}", path, text.error().message()));
  GameAssets assets = TARVO2_TRY(parse_game_manifest(*text));
  for (const std::string* graph : {&assets.action_graph, &assets.motion_graph}) {
    if (!engine_asset_exists(join_asset_path(root, *graph))) {
      return Err("Stock graph missing: " + *graph);
    }
  }
  return assets;
}

}  // namespace tarvo::data
