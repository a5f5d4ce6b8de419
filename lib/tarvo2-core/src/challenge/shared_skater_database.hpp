#pragma once

// The shared skater database in the challenge database's keyed form: the
// process-wide cache of the attributes area (which cannot name this type)
// with the challenge database builder plugged in.

#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::challenge {

// "data\db\skater.qlt" followed by the content databases the mounted
// archives hold, built once per mounted data and content list. Failures
// carry the builder's message; a poisoned cache gives "quelt database cache
// poisoned".
base::Result<SharedChallengeAttributeDatabase, std::string> shared_skater_database(
    const formats::mount::ArchiveTableSet& data);

}  // namespace tarvo2::core::challenge
