#pragma once

// Archives that lie inside content packages: the data source over one
// package file, opened afresh for every read like any other archive source.

#include <memory>

#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"
#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

namespace tarvo2::formats::mount {

// The source's path is the package's host path; its file name is the
// package file's own name.
std::shared_ptr<const qar::ArchiveDataSource> stfs_archive_source(stfs::StfsFileSource source);

}  // namespace tarvo2::formats::mount