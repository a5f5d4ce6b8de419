#pragma once

// Scans of the mounted packs for what they add: attribute databases, subtitle
// archives and language tables.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::dlc {

struct DlcLanguageTable {
  std::vector<std::uint8_t> histogram;  // the character table file
  std::vector<std::uint8_t> table;      // the string table file
};

// Pairs language files read in scan order: a name containing "HISTOGRAM"
// is a character table, any other a string table; a pair is emitted as soon
// as one of each is pending, a newer file replaces a pending one of its
// role, and a file left pending at the end is dropped.
std::vector<DlcLanguageTable> pair_dlc_language_files(
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files);

// The scans over the run-time archives mounted at the moment of the call
// (never the base archives), in mount order, then table order. Unreadable
// entries and broken files are left out silently.
//
// Game paths of the attribute databases, with '/' turned into '\' and the
// letter case kept; a database held by two archives is listed twice.
std::vector<std::string> collect_dlc_archives(const formats::mount::ArchiveTableSet& tables);
// The complete bytes of each subtitle archive.
std::vector<std::vector<std::uint8_t>> collect_dlc_subtitle_archives(
    const formats::mount::ArchiveTableSet& tables);
std::vector<DlcLanguageTable> collect_dlc_language_tables(const formats::mount::ArchiveTableSet& tables);

}  // namespace tarvo2::core::dlc