#pragma once

// The joining of the game's own paths onto a host folder.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo2::formats::mount {

// `root` joined with a game path (either separator), components separated by
// `/`; empty and `.` components are dropped. None when the game path would
// leave the root: a `..` component, a leading separator or a drive prefix.
std::optional<std::string> join_game_path(std::string_view root, std::string_view game_path);

}  // namespace tarvo2::formats::mount