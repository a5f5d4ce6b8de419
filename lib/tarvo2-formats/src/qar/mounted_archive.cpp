#include "lib/tarvo2-formats/src/qar/mounted_archive.hpp"

#include <algorithm>

#include "lib/tarvo2-base/src/ascii_case.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"

namespace tarvo2::formats::qar {

MountedArchive::MountedArchive(ArchiveToc toc, std::shared_ptr<const ArchiveDataSource> source)
    : toc_(std::move(toc)), source_(std::move(source)) {}

const MountedArchive::NameIndex& MountedArchive::name_index() const {
  return first_by_name_->get_or_init([this] {
    NameIndex index;
    index.reserve(toc_.entries.size());
    for (std::uint32_t i = 0; i < toc_.entries.size(); ++i) {
      if (const std::string* name = toc_.entries[i].name()) {
        index.try_emplace(base::ascii_lower(*name), i);  // the first in table order stays
      }
    }
    return index;
  });
}

const ArchiveTocEntry* MountedArchive::find_entry(std::string_view normalised_path) const {
  if (toc_.hash_keyed()) {  // sorted by hash already: searched by bisection
    const std::uint32_t hash = archive_name_hash(normalised_path);
    // Equal hashes keep their table order in the sort, so the lower bound is
    // the first of them in table order.
    const auto it =
        std::lower_bound(toc_.entries.begin(), toc_.entries.end(), hash,
                         [](const ArchiveTocEntry& e, std::uint32_t h) { return *e.hash() < h; });
    return it != toc_.entries.end() && *it->hash() == hash ? &*it : nullptr;
  }
  const NameIndex& index = name_index();
  const auto it = index.find(base::ascii_lower(normalised_path));
  return it != index.end() ? &toc_.entries[it->second] : nullptr;
}

}  // namespace tarvo2::formats::qar