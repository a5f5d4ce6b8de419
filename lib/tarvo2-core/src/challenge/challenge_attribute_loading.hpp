#pragma once

// Building the challenge attribute database from the attribute database
// files of the mounted game data: each ".qlt" file with the data files it
// names becomes one page, checked by the attribute-file reader and indexed
// into the database's maps. Also: pages built in memory, pages copied from
// another database, and the unlock records of downloadable content.
//
// Failures are whole messages: the path that failed, ": ", the reader's
// message. A file that fails leaves the database as it was.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::challenge {

template <typename T>
using ChallengeLoadResult = base::Result<T, std::string>;

// The game's own databases, then those of downloadable content.
ChallengeLoadResult<ChallengeAttributeDatabase> load_challenge_databases(
    const formats::mount::ArchiveTableSet& data);

ChallengeLoadResult<ChallengeAttributeDatabase> build_challenge_database(
    const formats::mount::ArchiveTableSet& data, std::span<const std::string> paths);

ChallengeLoadResult<void> index_challenge_attribute_file(ChallengeAttributeDatabase& database,
                                                         const formats::mount::ArchiveTableSet& data,
                                                         std::string_view path);

// Indexes one more file into a built database and finishes it again.
ChallengeLoadResult<void> add_challenge_attribute_file(ChallengeAttributeDatabase& database,
                                                       const formats::mount::ArchiveTableSet& data,
                                                       std::string_view path);

// Rebuilds the ascending collection lists of every class.
void finish_challenge_database(ChallengeAttributeDatabase& database);

// One block of values built in memory: its bytes, its pointer slots (slot
// offset, target offset, both in the block) and its values (flags, offset).
struct ChallengeValueBlock {
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pointers;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> values;
};

// Appends the block as a new page; one entry per value, in order. None when
// the database already holds its largest number of pages.
std::optional<std::vector<ChallengeAttributeEntry>> add_challenge_data_page(
    ChallengeAttributeDatabase& database, const ChallengeValueBlock& block);

// Copies pages [first, end) of `source` (blocks shared, fix-ups copied);
// source page index to new page index for each page copied.
std::unordered_map<std::uint16_t, std::uint16_t> copy_challenge_pages(
    ChallengeAttributeDatabase& database, std::span<const ChallengeDataPage> source,
    std::size_t first, std::size_t end);

// Unlock records of every "data\unlocks\*.unlock" entry of the run-time
// archives, in archive order, then entry order; unreadable entries skipped.
std::vector<ChallengeDlcUnlock> collect_dlc_unlock_records(const formats::mount::ArchiveTableSet& data);

// When the game data ships the skater database as a schema database and a
// collections database, joins them into "data\db\skater.qlt" with
// "data\db\skater.bin" and installs the two as replacement files, so that
// every later reader sees one ordinary database. Nothing to do when the
// schema is absent or "skater.qlt" exists. A failed join is reported as a
// failure to read "data\db\skater.qlt"; nothing is installed then.
base::Result<void, formats::qar::ArchiveError> mount_skater_databases(formats::mount::ArchiveTableSet& data);

SharedChallengeAttributeDatabase share_challenge_database(ChallengeAttributeDatabase database);

// The failure message prefixed with "skater database: ".
ChallengeLoadResult<ChallengeAttributeDatabase> skater_database_error(
    ChallengeLoadResult<ChallengeAttributeDatabase> result);

}  // namespace tarvo2::core::challenge
