#include "lib/tarvo2-formats/src/qar/game_path.hpp"

#include <algorithm>

namespace tarvo2::formats::qar {

std::string normalise_game_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

}  // namespace tarvo2::formats::qar