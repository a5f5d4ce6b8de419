#include "lib/tarvo2-net/src/challenge_titles/challenge_titles.hpp"

#include "lib/tarvo2-net/src/json/flat_json.hpp"
#include "lib/tarvo2-net/src/json/id_text_map.hpp"

namespace tarvo2::net::challenge_titles {

namespace {

// One member per line: the challenge id in decimal, then its title.
// Apostrophes are written as \u0027.
constexpr std::string_view kChallengeTitlesJson = R"({
    "24334201109300060": "Rock the Gap",
    "29899526234398379": "Waterfront",
    "58609140830945338": "{0:points} Rotation pts and a {1:distance} Drop onto 2 Objects",
    "1055594019393920362": "{0:points} Rotation pts",
    "18407437728913378809": "Hit a Pedestrian"
})";

std::map<std::uint64_t, std::string> build_table() {
  std::map<std::uint64_t, std::string> table;
  // A text that does not parse leaves the table empty rather than failing.
  if (const auto members = json::parse_net_json(kChallengeTitlesJson)) {
    json::fill_id_text_map(*members, table);
  }
  return table;
}

}  // namespace

std::string_view challenge_titles_json() {
  return kChallengeTitlesJson;
}

const std::map<std::uint64_t, std::string>& challenge_title_table() {
  static const std::map<std::uint64_t, std::string> table = build_table();
  return table;
}

}  // namespace tarvo2::net::challenge_titles
