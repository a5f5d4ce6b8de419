// Operator files are edited by hand and may hold anything: each reader must
// accept or refuse any text without a crash, and what it keeps must hold
// the properties the server relies on.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-base/src/utf8.hpp"
#include "lib/tarvo2-net/src/json/flat_json.hpp"
#include "lib/tarvo2-net/src/server/ban_list.hpp"
#include "lib/tarvo2-net/src/server/operator_files.hpp"
#include "lib/tarvo2-net/src/server/text_rules.hpp"

namespace server = tarvo2::net::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using tarvo2::base::panic;

  (void)server::parse_server_config(text);
  (void)server::check_moderation_key_text(text);

  if (tarvo2::base::is_valid_utf8(text)) {
    const auto words = server::parse_word_list(text);
    if (!std::is_sorted(words.begin(), words.end()) ||
        std::adjacent_find(words.begin(), words.end()) != words.end()) {
      panic("word list not sorted or holds repeats");
    }
    for (const auto& w : words) {
      if (w.size() < 2 || w != server::screening_form(w)) panic("word not in screening form");
    }
    if (!tarvo2::base::is_valid_utf8(server::clean_display_text(text, 16))) {
      panic("display text is not UTF-8");
    }
  }

  if (const auto members = tarvo2::net::json::parse_net_json(text)) {
    const auto loaded = server::parse_ban_file(*members);
    if (loaded.entries.size() + loaded.passed_over > members->size()) panic("bans out of nowhere");
    // What a list writes, it reads back unchanged.
    const auto again = tarvo2::net::json::parse_net_json(server::ban_file_text(loaded.entries));
    if (!again) panic("written ban file does not read");
    const auto reread = server::parse_ban_file(*again);
    if (reread.entries != loaded.entries || reread.passed_over != 0) panic("ban file round trip");
  }
  return 0;
}
