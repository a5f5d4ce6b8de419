#pragma once

// One opened archive: its table of contents and its data source, with an
// index of the table built at the first lookup so that finding an entry by
// game path never scans the table. (The game's base archives are found
// through their table set's own index and never build this one.)

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/game_data_reader.hpp"

namespace tarvo2::formats::qar {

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
  using NameIndex = std::unordered_map<std::string, std::uint32_t>;  // lower-cased name
  const NameIndex& name_index() const;

  ArchiveToc toc_;
  std::shared_ptr<const ArchiveDataSource> source_;
  // Shared by copies of the archive, which have the same table.
  std::shared_ptr<base::OnceCell<NameIndex>> first_by_name_ =
      std::make_shared<base::OnceCell<NameIndex>>();
};

}  // namespace tarvo2::formats::qar