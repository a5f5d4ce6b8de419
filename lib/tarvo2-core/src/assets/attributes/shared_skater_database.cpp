#include "lib/tarvo2-core/src/assets/attributes/shared_skater_database.hpp"

#include <cstdint>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_scan.hpp"

namespace tarvo2::core::assets::attributes {

namespace {

struct CacheEntry {
  // The mounted data's identity, not its address: a later set may reuse an
  // address and must not be handed an earlier set's database.
  std::uint64_t data = 0;
  std::vector<std::string> dlc_paths;
  const SkaterDatabaseBuilder* builder = nullptr;
  SharedSkaterDatabase database;
};

// Entries live for the process: a new mount or content list is rare.
base::NamedMutex<std::vector<CacheEntry>>& cache() {
  static base::NamedMutex<std::vector<CacheEntry>> entries("quelt database cache");
  return entries;
}

}  // namespace

base::Result<SharedSkaterDatabase, std::string> shared_skater_database(
    const formats::mount::ArchiveTableSet& data, const SkaterDatabaseBuilder& builder) {
  std::vector<std::string> dlc_paths = dlc::collect_dlc_archives(data);
  auto guard = cache().lock();
  if (!guard) return base::Err(std::string("quelt database cache poisoned"));
  std::vector<CacheEntry>& entries = **guard;
  for (const CacheEntry& entry : entries) {
    if (entry.data == data.identity() && entry.builder == &builder && entry.dlc_paths == dlc_paths) {
      return entry.database;
    }
  }
  // Built under the lock, so two threads never build the same database.
  std::vector<std::string> paths = {"data\\db\\skater.qlt"};
  paths.insert(paths.end(), dlc_paths.begin(), dlc_paths.end());
  auto built = builder.build(data, paths);
  if (!built) return base::Err(built.error());
  entries.push_back({data.identity(), std::move(dlc_paths), &builder, *built});
  return std::move(built).value();
}

}  // namespace tarvo2::core::assets::attributes
