// Archive tables of contents in all three layouts, opened from memory, with
// a few of their entries read whole and by range (which reaches the chunk
// lists and the decompressor through hostile offsets and sizes) and looked up
// by name and by hash (which builds the archive's name index). The first
// input byte picks the layout's magic so that every layout is explored. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes archives of every layout
// built by the fixture writer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/qar/archive_toc.hpp"
#include "lib/tarvo2-formats/src/qar/chunked_entry.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

namespace {

namespace fixture = tarvo2::formats::testing;

void write_seeds(const std::string& dir) {
  const std::string text(300, 'q');
  const std::vector<std::uint8_t> chunked(text.begin(), text.end());
  const std::vector<fixture::QarFixtureEntry> entries = {
      fixture::raw_entry("data\\a.txt", "alpha"),
      fixture::packed_entry("data\\B.bin", text),
      fixture::QarFixtureEntry{"data\\chunks.bin", fixture::chunkref_bytes(chunked, 64), 0, {}},
      fixture::raw_entry("DATA\\A.TXT", "shadowed"),
  };
  struct Layout {
    const char* name;
    std::uint8_t selector;  // the magic the target puts in front
    fixture::QarWriterOptions options;
  };
  const Layout layouts[] = {
      {"qos4", 0, {fixture::QarLayout::kQos4, '4', 0, 0x01020304}},
      {"named4", 1, {fixture::QarLayout::kNamed, '4', 0, 0x01020304}},
      {"named8", 1, {fixture::QarLayout::kNamed, '8', 0, 0x01020304}},
      {"kq", 2, {fixture::QarLayout::kKq, '4', 0, 0x01020304}},
      {"kq-wide", 2, {fixture::QarLayout::kKq, '4', 0x10200, 0x01020304}},
  };
  static const std::size_t kMagicLength[] = {4, 3, 2};
  for (const Layout& layout : layouts) {
    const auto written = fixture::write_qar(entries, layout.options);
    std::vector<std::uint8_t> seed{layout.selector};
    seed.insert(seed.end(), written.bytes.begin() + static_cast<std::ptrdiff_t>(kMagicLength[layout.selector]),
                written.bytes.end());
    fixture::write_seed_file(dir + "/" + layout.name, seed);
  }
  std::vector<std::uint8_t> chunk_seed{3};
  const auto chunk_bytes = fixture::chunkref_bytes(chunked, 100, true);
  chunk_seed.insert(chunk_seed.end(), chunk_bytes.begin() + 8, chunk_bytes.end());
  fixture::write_seed_file(dir + "/chunkref", chunk_seed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kPrefixes[] = {"Qos4", "QAR", "KQ", "chunkref", ""};
  const std::string prefix = kPrefixes[data[0] % 5];
  std::vector<std::uint8_t> bytes(prefix.begin(), prefix.end());
  bytes.insert(bytes.end(), data + 1, data + size);

  if (auto toc = tarvo2::formats::qar::parse_archive_toc(bytes); !toc) (void)toc.error().message();
  (void)tarvo2::formats::qar::archive_header_length(bytes);
  if (auto chunks = tarvo2::formats::qar::assemble_chunked_entry(bytes); !chunks) {
    (void)chunks.error().message();
  }

  auto archive =
      tarvo2::formats::qar::open_archive(tarvo2::formats::testing::memory_source("fuzz.qar", bytes));
  if (!archive) {
    (void)archive.error().message();
    return 0;
  }
  const auto& toc = archive->toc();
  const auto& entries = toc.entries;
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    (void)tarvo2::formats::qar::read_archive_entry_data(*archive, entries[i]);
    const std::uint64_t end = entries[i].unpacked_size % 4096;
    (void)tarvo2::formats::qar::read_archive_entry_range(*archive, entries[i], end / 2, end);
    if (const std::string* name = entries[i].name()) {
      (void)tarvo2::formats::qar::read_archive_entry(*archive, *name);
      (void)tarvo2::formats::qar::find_archive_entry_by_name(toc, *name);
      (void)archive->find_entry(*name);
    }
  }
  (void)archive->find_entry("data/a.txt");
  (void)tarvo2::formats::qar::find_archive_entry_by_hash(toc, tarvo2::formats::qar::archive_name_hash("data\\a.txt"));
  return 0;
}
