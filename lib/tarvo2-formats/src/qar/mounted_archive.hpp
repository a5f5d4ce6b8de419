#pragma once

// One opened archive: its table of contents and its data source, with an
// index of the table built once so that finding an entry by game path never
// scans the table.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

namespace tarvo2::formats {

class MountedArchive {
 public:
  MountedArchive(ArchiveToc toc, std::shared_ptr<const ArchiveDataSource> source);

  // The archive's host path (or package path) as text.
  const std::string& path() const { return source_->path(); }
  const ArchiveToc& toc() const { return toc_; }
  const ArchiveDataSource& source() const { return *source_; }

  // The entry a normalised game path names: by DJB2 hash of the bytes in
  // hash-keyed tables, by ASCII case-folded name otherwise; the first such
  // entry in table order.
  const ArchiveTocEntry* find_entry(std::string_view normalised_path) const;

 private:
  ArchiveToc toc_;
  std::shared_ptr<const ArchiveDataSource> source_;
  std::unordered_map<std::string, std::uint32_t> first_by_name_;  // lower-cased name
};

}  // namespace tarvo2::formats
