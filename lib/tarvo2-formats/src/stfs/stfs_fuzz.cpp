// Content packages come from downloads and the user's disk: any bytes must
// give a package or an error, never a crash, a hang or a huge allocation.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tarvo2-platform/testing/fuzz_memory_file.hpp"
#include "lib/tarvo2-formats/src/stfs/stfs_package.hpp"

using tarvo2::fuzz::put_be;
using tarvo2::fuzz::write_at;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarvo2::formats;
  using namespace tarvo2::formats::stfs;
  static auto file = tarvo2::fuzz::MemoryFile::create("stfs-fuzz");
  if (!file || size < 12 || !file->clear()) return 0;
  const std::string& path = file->path();

  if (data[0] & 1) {
    // The input is the whole package file.
    write_at(*file, 0, data + 1, size - 1);
  } else {
    // A valid header whose layout fields come from the input, followed by
    // the input as the data area, so that the fuzzer spends its time on the
    // file table and the block chains.
    std::vector<std::uint8_t> header(0xA000, 0);
    std::memcpy(header.data(), "CON ", 4);
    put_be(&header[0x340], 0x971A, 4);
    header[0x379] = 0x24;
    header[0x37B] = data[1];
    std::memcpy(&header[0x37C], data + 2, 2);
    std::memcpy(&header[0x37E], data + 4, 3);
    std::memcpy(&header[0x395], data + 7, 4);
    // A display name from the input too.
    std::memcpy(&header[0x411], data + 11, std::min<std::size_t>(size - 11, 128));
    write_at(*file, 0, header.data(), header.size());
    write_at(*file, header.size(), data + 11, size - 11);
  }

  auto package = read_stfs_file_table(path);
  if (!package.ok()) return 0;
  (void)first_display_name(*package);
  std::vector<std::uint8_t> buffer(8192);
  std::size_t opened = 0;
  for (const StfsFileEntry& entry : package->entries) {
    if (++opened > 16) break;
    auto source = open_stfs_entry(*package, entry);
    if (!source.ok()) continue;
    auto reader = open_stfs_file(*source);
    if (!reader.ok()) continue;
    for (int reads = 0; reads < 64; ++reads) {
      auto got = reader->read(buffer);
      if (!got.ok() || *got == 0) break;
    }
    (void)reader->seek(disc::SeekFrom::end(-1));
    (void)reader->read(buffer);
    (void)reader->seek(disc::SeekFrom::current(-4097));
    (void)reader->read(buffer);
  }
  return 0;
}
