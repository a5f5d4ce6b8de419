// Finding a file by game path in a table set of twenty archives (every third
// one hash-keyed) of 2000 entries each: the set's index against a walk of
// every table, for a path in the last name-keyed archive (in other letter case) and for a missing
// path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/game_path.hpp"

namespace {

using namespace tarvo2::formats;
using namespace tarvo2::formats::mount;  // NOLINT

constexpr int kArchives = 20;
constexpr int kEntries = 2000;

class NoSource final : public qar::ArchiveDataSource {
 public:
  const std::string& path() const override { return path_; }
  tarvo2::base::Result<std::unique_ptr<qar::GameDataReader>, disc::IoError> open() const override {
    return tarvo2::base::Err(disc::IoError{disc::IoErrorKind::kNotFound, "not used"});
  }

 private:
  std::string path_ = "bench.qar";
};

std::string entry_path(int archive, int entry) {
  return "data\\content\\archive" + std::to_string(archive) + "\\Folder" +
         std::to_string(entry % 37) + "\\entry_" + std::to_string(entry) + ".bin";
}

const ArchiveTableSet& table_set() {
  static const ArchiveTableSet set = [] {
    ArchiveTableSet s;
    const auto source = std::make_shared<const NoSource>();
    for (int a = 0; a < kArchives; ++a) {
      qar::ArchiveToc toc;
      toc.kind = a % 3 == 1 ? qar::ArchiveTocKind::kQos4 : qar::ArchiveTocKind::kQar;
      for (int e = 0; e < kEntries; ++e) {
        qar::ArchiveTocEntry entry;
        if (toc.hash_keyed()) {
          entry.key = qar::archive_name_hash(entry_path(a, e));
        } else {
          entry.key = entry_path(a, e);
        }
        entry.offset = static_cast<std::uint64_t>(e) * 64;
        entry.index = static_cast<std::uint32_t>(e);
        toc.entries.push_back(std::move(entry));
      }
      if (toc.hash_keyed()) {
        std::stable_sort(toc.entries.begin(), toc.entries.end(),
                         [](const auto& x, const auto& y) { return *x.hash() < *y.hash(); });
      }
      s.push_archive_table(qar::MountedArchive(std::move(toc), source));
    }
    return s;
  }();
  return set;
}

// What a lookup costs without the index: every table walked in order.
const qar::ArchiveTocEntry* scan_every_table(const ArchiveTableSet& set, std::string_view path) {
  const std::uint32_t hash = qar::archive_name_hash(path);
  for (const auto& archive : set.base_archives()) {
    const qar::ArchiveTocEntry* e = archive.toc().hash_keyed()
                                   ? qar::find_archive_entry_by_hash(archive.toc(), hash)
                                   : qar::find_archive_entry_by_name(archive.toc(), path);
    if (e != nullptr) return e;
  }
  return nullptr;
}

const std::string kLastArchivePath =
    qar::normalise_game_path("DATA/content/archive18/folder0/ENTRY_1998.bin");
const std::string kMissingPath = "data\\content\\archive4\\missing.bin";

void BM_IndexedLookupHit(benchmark::State& state) {
  const auto& set = table_set();
  if (!set.find_archive_entry(kLastArchivePath) || !scan_every_table(set, kLastArchivePath)) {
    state.SkipWithError("the path should be found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(set.find_archive_entry(kLastArchivePath));
}

void BM_IndexedLookupMiss(benchmark::State& state) {
  const auto& set = table_set();
  for (auto _ : state) benchmark::DoNotOptimize(set.find_archive_entry(kMissingPath));
}

void BM_ScanEveryTableHit(benchmark::State& state) {
  const auto& set = table_set();
  for (auto _ : state) benchmark::DoNotOptimize(scan_every_table(set, kLastArchivePath));
}

void BM_ScanEveryTableMiss(benchmark::State& state) {
  const auto& set = table_set();
  for (auto _ : state) benchmark::DoNotOptimize(scan_every_table(set, kMissingPath));
}

}  // namespace

BENCHMARK(BM_IndexedLookupHit);
BENCHMARK(BM_IndexedLookupMiss);
BENCHMARK(BM_ScanEveryTableHit);
BENCHMARK(BM_ScanEveryTableMiss);
