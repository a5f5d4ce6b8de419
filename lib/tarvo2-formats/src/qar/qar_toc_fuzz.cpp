// Archive tables of contents in all three layouts, opened from memory, with
// a few of their entries read whole and by range (which reaches the chunk
// lists and the decompressor through hostile offsets and sizes). The first
// input byte picks the layout's magic so that every layout is explored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/qar/chunked_entry.hpp"
#include "lib/tarvo2-formats/src/qar/qar_archive.hpp"
#include "lib/tarvo2-formats/testing/qar_writer.hpp"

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
  const auto& entries = archive->toc().entries;
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    (void)tarvo2::formats::qar::read_archive_entry_data(*archive, entries[i]);
    const std::uint64_t end = entries[i].unpacked_size % 4096;
    (void)tarvo2::formats::qar::read_archive_entry_range(*archive, entries[i], end / 2, end);
    if (const std::string* name = entries[i].name()) {
      (void)tarvo2::formats::qar::read_archive_entry(*archive, *name);
    }
  }
  return 0;
}
