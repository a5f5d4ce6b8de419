// The mounted game data from hostile archives: the input is cut into two
// archives that become base archives of one table set (whose shared index
// keeps the first entry of each key), and a third copy is mounted and
// unmounted at run time. Every entry is then read by its game path through
// the set. With TARVO2_FUZZ_SEED_DIR set, the first run writes pairs of
// archives built by the fixture writer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/mount/archive_table_set.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace {

namespace fixture = tarvo2::formats::testing;
using tarvo2::formats::mount::ArchiveTableSet;

// Inputs are two archives joined by this marker.
constexpr std::string_view kSplit = "\n--\n";

void write_seeds(const std::string& dir) {
  const std::string text(200, 'm');
  const std::vector<fixture::QarFixtureEntry> first = {
      fixture::raw_entry("data\\a.txt", "alpha"), fixture::packed_entry("data\\b.bin", text)};
  const std::vector<fixture::QarFixtureEntry> second = {
      fixture::raw_entry("DATA\\A.TXT", "later"), fixture::raw_entry("data\\c.txt", "gamma")};
  const fixture::QarLayout layouts[] = {fixture::QarLayout::kNamed, fixture::QarLayout::kQos4,
                                        fixture::QarLayout::kKq};
  int n = 0;
  for (const auto a : layouts) {
    for (const auto b : layouts) {
      auto seed = fixture::write_qar(first, {a, '4', 0, 0x01020304}).bytes;
      seed.insert(seed.end(), kSplit.begin(), kSplit.end());
      const auto tail = fixture::write_qar(second, {b, '4', 0, 0x01020304}).bytes;
      seed.insert(seed.end(), tail.begin(), tail.end());
      fixture::write_seed_file(dir + "/pair" + std::to_string(n++), seed);
    }
  }
}

std::optional<tarvo2::formats::qar::MountedArchive> open(std::string name, std::vector<std::uint8_t> bytes) {
  auto archive = tarvo2::formats::qar::open_archive(fixture::memory_source(std::move(name), std::move(bytes)));
  if (!archive) return std::nullopt;
  return std::move(*archive);
}

void read_all(const ArchiveTableSet& set, const tarvo2::formats::qar::MountedArchive& archive) {
  const auto& entries = archive.toc().entries;
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    const std::string* name = entries[i].name();
    if (name == nullptr) continue;
    (void)set.game_file_exists(*name);
    (void)set.find_archive_entry(*name);
    (void)set.read_game_file(*name);
    (void)set.read_game_file_range(*name, 0, 0);
    (void)set.read_game_file_range(*name, 1, entries[i].unpacked_size % 1024);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find(kSplit);
  const std::string_view head = input.substr(0, cut);
  const std::string_view tail = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + kSplit.size());
  auto first = open("first.qar", {head.begin(), head.end()});
  auto second = open("second.qar", {tail.begin(), tail.end()});
  if (!first && !second) return 0;

  ArchiveTableSet set;
  set.install_replacement_file("data/replaced.txt", {'r'});
  if (first) set.push_archive_table(*first);
  if (second) set.push_archive_table(*second);
  const auto& runtime = first ? *first : *second;
  auto mounted = set.mount_archive(runtime);
  for (const auto& archive : set.base_archives()) read_all(set, archive);
  (void)set.read_game_file("data/replaced.txt");
  (void)set.read_game_file("data\\missing.txt");
  set.unmount_archive(mounted);
  if (!set.list_mounted_archives().empty()) std::abort();
  read_all(set, runtime);
  return 0;
}
