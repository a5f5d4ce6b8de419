#include "engine/tarvo-data/src/game_assets_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/tarvo-data/src/linked_assets.hpp"

namespace tarvo::data {
namespace {

using ::testing::HasSubstr;

TEST(GameAssetsDocument, BuiltInManifestParses) {
  const auto parsed = parse_game_assets(kBuiltInGameManifest);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->version, 1u);
  EXPECT_EQ(parsed->action_graph, "private/stock/data/state/ActionGraph_OnBoard.stategraph");
  EXPECT_EQ(parsed->motion_graph, "private/stock/data/state/MotionGraph_OnBoard.stategraph");
}

TEST(GameAssetsDocument, StrictRecord) {
  EXPECT_TRUE(parse_game_assets(R"([1,"a","b"])"));
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":1,"action_graph":"a","motion_graph":"b","x":1})",
       "unknown field `x`, expected one of `version`, `action_graph`, `motion_graph`"},
      {R"({"version":1,"action_graph":"a"})", "missing field `motion_graph`"},
      {R"({"version":1e0,"action_graph":"a","motion_graph":"b"})", "floating point `1e0`"},
      {R"([1,"a"])", "invalid length 2, expected struct GameAssets with 3 elements"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_game_assets(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_THAT(parsed.error(), HasSubstr(message));
  }
}

}  // namespace
}  // namespace tarvo::data
