#include "lib/tarvo2-formats/src/qar/game_path.hpp"

#include <algorithm>

namespace tarvo2::formats {

std::string normalise_game_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace tarvo2::formats
