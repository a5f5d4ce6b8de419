// Hostile texts must be accepted or refused without a crash, and an
// accepted text must keep only what it holds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/tarvo2-base/src/panic.hpp"
#include "lib/tarvo2-net/src/json/flat_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = tarvo2::net::json::parse_net_json(text);
  if (entries) {
    std::size_t kept = 0;
    for (const auto& e : *entries) kept += e.key.size() + e.value.size();
    // Decoding never grows text: an escape is at least as long as its bytes.
    if (kept > size) tarvo2::base::panic("decoded members longer than the text");
  }
  return 0;
}
