#include "engine/tarvo-data/src/game_assets_document.hpp"

#include <array>

#include "engine/tarvo-data/src/json/json_document.hpp"

namespace tarvo::data {

using tarvo2::base::Ok;
using namespace json;

tarvo2::base::Result<GameAssets, std::string> parse_game_assets(std::string_view text) {
  static constexpr std::array<RecordMember, 3> kMembers{{
      {"version", true},
      {"action_graph", true},
      {"motion_graph", true},
  }};
  const JsonDocument doc = TARVO2_TRY(JsonDocument::parse(text));
  GameAssets out;
  const ReadMember read_member = [&](std::size_t member, const JsonValue& v) -> JsonResult<void> {
    if (member == 0) {
      out.version = TARVO2_TRY(read_u32(doc, v));
    } else {
      (member == 1 ? out.action_graph : out.motion_graph) = TARVO2_TRY(read_string(doc, v));
    }
    return Ok{};
  };
  TARVO2_TRY(
      read_record(doc, doc.root(), {"GameAssets", kMembers, UnknownMembers::kReject}, read_member));
  return out;
}

}  // namespace tarvo::data
