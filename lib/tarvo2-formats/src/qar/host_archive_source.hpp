#pragma once

// Archive data at host paths, through the host-path layer (so a path may run
// through a disc image, and letter case is ignored on the host).

#include <memory>
#include <string>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/disc/host_path.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

namespace tarvo2::formats::qar {

// A reader at offsets over an opened host file (plain or a disc-image window).
base::Result<std::unique_ptr<GameDataReader>, disc::IoError> host_file_data_reader(disc::HostFileReader reader);

// An archive data source at a host path; each `open` opens the path afresh.
std::shared_ptr<const ArchiveDataSource> host_archive_source(std::string path);

}  // namespace tarvo2::formats::qar