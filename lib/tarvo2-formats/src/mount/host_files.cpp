#include "lib/tarvo2-formats/src/mount/host_files.hpp"

#include "lib/tarvo2-formats/src/disc/host_file.hpp"

namespace tarvo2::formats::mount {

std::optional<std::string> join_game_path(std::string_view root, std::string_view game_path) {
  if (!game_path.empty() && disc::is_path_separator(game_path.front())) return std::nullopt;
  std::string out(root);
  std::size_t start = 0;
  bool first = true;
  while (start <= game_path.size()) {
    std::size_t end = start;
    while (end < game_path.size() && !disc::is_path_separator(game_path[end])) ++end;
    const std::string_view part = game_path.substr(start, end - start);
    start = end + 1;
    if (part == "..") return std::nullopt;
    if (first && part.find(':') != std::string_view::npos) return std::nullopt;
    first = false;
    if (part.empty() || part == ".") continue;
    out = disc::join_host_path(out, part);
  }
  return out;
}

}  // namespace tarvo2::formats::mount