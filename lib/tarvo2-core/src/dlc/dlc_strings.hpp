#pragma once

// The localised texts the mounted packs add, decoded from their language
// tables.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::dlc {

struct DlcString {
  std::uint32_t id = 0;  // the hash of the text identifier
  std::u16string text;
  bool operator==(const DlcString&) const = default;
};

// Longest text, in UTF-16 units, taken from a pack.
inline constexpr std::size_t kDlcStringUnitLimit = 0x4000;

// Every text of the packs' language tables that decodes completely within
// the limit, pairs in scan order, entries in file order.
std::vector<DlcString> load_dlc_strings(const formats::mount::ArchiveTableSet& tables);

}  // namespace tarvo2::core::dlc