#include "lib/tarvo2-formats/src/mount/host_files.hpp"

#include <gtest/gtest.h>

namespace tarvo2::formats::mount {
namespace {

TEST(JoinGamePath, JoinsEitherSeparatorAndRefusesToLeaveTheRoot) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"data\\qar\\render.qar", "/game/data/qar/render.qar"},
      {"data/qar\\anim.qar", "/game/data/qar/anim.qar"},
      {"data\\\\.\\db\\", "/game/data/db"},
      {"", "/game"},
      {"..\\secret", std::nullopt},
      {"data\\..\\..\\secret", std::nullopt},
      {"\\etc\\passwd", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"C:\\windows", std::nullopt},
  };
  for (const auto& [game_path, expected] : cases) {
    EXPECT_EQ(join_game_path("/game", game_path), expected) << game_path;
  }
}

}  // namespace
}  // namespace tarvo2::formats::mount