// Downloadable content comes from the user's disk: any package or loose
// file must link or give an error, and whatever links must survive the
// content scans, never a crash, a hang or a huge allocation.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tarvo2-platform/testing/fuzz_memory_file.hpp"
#include "lib/tarvo2-core/src/dlc/dlc.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_scan.hpp"
#include "lib/tarvo2-core/src/dlc/dlc_strings.hpp"

namespace {

using tarvo2::fuzz::put_be;
using tarvo2::fuzz::put_le;
using tarvo2::fuzz::write_at;

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kDataBase = 0xA000;
// With the compact layout, data block b (below 170) follows the group's one
// hash-table block.
constexpr std::size_t block_offset(std::size_t b) {
  return kDataBase + kBlock * (b + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvo2;
  static auto file = tarvo2::fuzz::MemoryFile::create("dlc-fuzz");
  if (!file || size < 1 || size > 160 * kBlock || !file->clear()) return 0;
  const std::string& path = file->path();
  const std::uint8_t* body = data + 1;
  const std::size_t body_size = size - 1;

  if (data[0] & 1) {
    // The input is a loose file.
    write_at(*file, 0, body, body_size);
  } else {
    // A package of this game whose one root file, `a.qar`, is the input, so
    // that the fuzzer spends its time on the archive and the scans.
    std::vector<std::uint8_t> header(block_offset(1), 0);
    std::memcpy(header.data(), "CON ", 4);
    put_be(&header[0x340], 0x971A, 4);
    put_be(&header[0x344], core::dlc::kDlcContentType, 4);
    put_be(&header[0x360], core::dlc::kGameTitleId, 4);
    header[0x379] = 0x24;
    header[0x37B] = 1;
    put_le(&header[0x37C], 1, 2);
    const std::size_t blocks = (body_size + kBlock - 1) / kBlock;
    put_be(&header[0x395], 1 + blocks, 4);
    std::uint8_t* entry = &header[block_offset(0)];
    std::memcpy(entry, "a.qar", 5);
    entry[40] = 5 | 0x40;
    put_le(entry + 41, blocks, 3);
    put_le(entry + 47, 1, 3);
    put_be(entry + 50, 0xFFFF, 2);
    put_be(entry + 52, body_size, 4);
    write_at(*file, 0, header.data(), header.size());
    write_at(*file, header.size(), body, body_size);
  }

  auto linked = core::dlc::parse_stfs_package(path);
  if (!linked.ok()) {
    (void)linked.error().message();
    return 0;
  }
  formats::mount::ArchiveTableSet tables = formats::mount::new_archive_table_set();
  for (formats::qar::MountedArchive& archive : linked->archives) {
    (void)core::dlc::archive_file_name_lower(archive);
    tables.mount_archive(std::move(archive));
  }
  (void)core::dlc::collect_dlc_archives(tables);
  (void)core::dlc::collect_dlc_subtitle_archives(tables);
  (void)core::dlc::load_dlc_strings(tables);
  return 0;
}
