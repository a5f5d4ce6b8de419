#pragma once

// The skater attribute database together with the downloadable-content
// databases, in the challenge database's keyed form, built once per
// combination of mounted game data and installed content databases and
// handed out from a process-wide cache to the settings, census, data-check
// and material-binding code.

#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-core/src/challenge/challenge_attribute_database.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::attributes {

// "data\db\skater.qlt" followed by the content databases the mounted
// archives hold. Failures carry the builder's message; a poisoned cache
// gives "quelt database cache poisoned".
base::Result<challenge::SharedChallengeAttributeDatabase, std::string> shared_skater_database(
    const formats::ArchiveTableSet& data);

}  // namespace tarvo2::core::attributes
