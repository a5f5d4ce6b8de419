#pragma once

// The skater attribute database together with the downloadable-content
// databases, built once per combination of mounted game data and installed
// content databases and handed out from a process-wide cache to the settings,
// census, data-check and material-binding code.
//
// The database's keyed form belongs to the challenge area, which sits above
// this one, so this area keeps only the cache: the challenge area hands in
// the builder as an interface table and gives its callers the typed form
// (challenge::shared_skater_database).

#include <memory>
#include <span>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"

namespace tarvo2::core::assets::attributes {

// The object a builder makes, shared and immutable; only its builder knows
// the type.
using SharedSkaterDatabase = std::shared_ptr<const void>;

struct SkaterDatabaseBuilder {
  // Builds one database from the database files at `paths`, in order.
  base::Result<SharedSkaterDatabase, std::string> (*build)(const formats::mount::ArchiveTableSet& data,
                                                           std::span<const std::string> paths);
};

// "data\db\skater.qlt" followed by the content databases the mounted
// archives hold, built by `builder` (a table with static lifetime; it is part
// of the cache's key). Failures carry the builder's message and are not kept;
// a poisoned cache gives "quelt database cache poisoned".
base::Result<SharedSkaterDatabase, std::string> shared_skater_database(
    const formats::mount::ArchiveTableSet& data, const SkaterDatabaseBuilder& builder);

}  // namespace tarvo2::core::assets::attributes
