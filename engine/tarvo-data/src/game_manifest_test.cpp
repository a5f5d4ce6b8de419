#include "engine/tarvo-data/src/game_manifest.hpp"

#include <gtest/gtest.h>

#include <map>

#include "engine/tarvo-data/src/linked_assets.hpp"

namespace tarvo::data {
namespace {

std::string manifest(std::string_view version, std::string_view action, std::string_view motion) {
  return "{\"version\":" + std::string(version) + ",\"action_graph\":\"" + std::string(action) +
         "\",\"motion_graph\":\"" + std::string(motion) + "\"}";
}

TEST(GameManifest, ParsesAndChecksGraphPaths) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const std::string ok = "a/b.stategraph";
  const Case cases[] = {
      {manifest("1", ok, "m.stategraph"), ""},
      {manifest("2", ok, ok), "Unsupported asset manifest version 2"},
      {manifest("1", "a/b.xml", ok), "action_graph must name a .stategraph file"},
      {manifest("1", ok, "m"), "motion_graph must name a .stategraph file"},
      {manifest("1", "a\\\\b.stategraph", ok),
       "action_graph must be a relative asset path using forward slashes"},
      {manifest("1", "/a.stategraph", ok),
       "action_graph must be a relative asset path using forward slashes"},
      {manifest("1", "a/../b.stategraph", ok),
       "action_graph must be a relative asset path using forward slashes"},
      {manifest("1", ok, "x#y.stategraph"),
       "motion_graph must be a relative asset path using forward slashes"},
      {manifest("1", "", ok), "action_graph must be a relative asset path using forward slashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_game_manifest(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error();
      EXPECT_EQ(parsed->action_graph, ok);
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
  auto missing = parse_game_manifest("{\"version\":1,\"action_graph\":\"a.stategraph\"}");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(
      missing.error().starts_with("Invalid game asset manifest: missing field `motion_graph`"))
      << missing.error();
  for (std::string_view broken : {"{", "[]", "{\"version\":-1}", "{\"version\":\"1\"}"}) {
    auto parsed = parse_game_manifest(broken);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_TRUE(parsed.error().starts_with("Invalid game asset manifest: ")) << parsed.error();
  }
}

class StateSource : public LinkedAssetSource {
 public:
  std::map<std::string, std::string, std::less<>> files;
  tarvo2::base::Result<std::vector<std::uint8_t>, AssetIoError> read(
      std::string_view relative) override {
    const auto it = files.find(relative);
    if (it == files.end()) {
      return tarvo2::base::Err(AssetIoError{AssetIoErrorKind::kNotFound, "absent"});
    }
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
};

TEST(GameManifest, LinkedRootUsesTheBuiltInManifestAndNeedsItsGraphs) {
  auto source = std::make_shared<StateSource>();
  source->files["data/state/ActionGraph_OnBoard.stategraph"] = "g";
  const std::string root = install_linked_asset_source(source);
  auto missing = load_game_manifest(root);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "Stock graph missing: private/stock/data/state/MotionGraph_OnBoard.stategraph");

  source->files["data/state/MotionGraph_OnBoard.stategraph"] = "g";
  install_linked_asset_source(source);
  auto loaded = load_game_manifest(root);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->version, 1u);
  EXPECT_EQ(loaded->motion_graph, "private/stock/data/state/MotionGraph_OnBoard.stategraph");
  install_linked_asset_source(nullptr);
}

TEST(GameManifest, HostRootReadFailureNamesThePath) {
  auto failed = load_game_manifest("/nonexistent-root");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("/nonexistent-root/private/game.json: "))
      << failed.error();
}

}  // namespace
}  // namespace tarvo::data
