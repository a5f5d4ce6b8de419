// Arbitrary bytes as a string table and as a character table; every entry
// found is looked up again and its bytes are touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lib/tarvo2-formats/src/localization/localization_table.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::localization;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  if (auto table = parse_localization_table(file)) {
    for (const LocalizedEntry& entry : localized_entries(*table)) {
      auto found = find_localized_entry(*table, entry.id);
      if (!found || found->empty() || found->back() != 0) std::abort();
    }
  }
  (void)read_localization_block(file);
  return 0;
}
