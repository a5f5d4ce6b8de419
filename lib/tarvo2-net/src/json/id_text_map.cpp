#include "lib/tarvo2-net/src/json/id_text_map.hpp"

#include "lib/tarvo2-base/src/decimal.hpp"

namespace tarvo2::net::json {

void fill_id_text_map(std::span<const FlatJsonEntry> members,
                      std::map<std::uint64_t, std::string>& map) {
  for (const FlatJsonEntry& member : members) {
    if (member.kind != FlatJsonKind::kString) continue;
    const auto id = base::parse_decimal_u64(member.key);
    if (!id) continue;
    map.insert_or_assign(*id, member.value);
  }
}

}  // namespace tarvo2::net::json
