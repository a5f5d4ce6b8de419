// Disc images from the user's disk: any bytes must give a tree or an error,
// never a crash, a hang or a huge allocation.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tarvo2-platform/testing/fuzz_memory_file.hpp"
#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"

namespace {

using tarvo2::formats::disc::DiscDirectory;
using tarvo2::formats::disc::DiscImage;
using tarvo2::fuzz::write_at;

void visit(const DiscImage& image, const DiscDirectory& dir, std::vector<std::string>& path) {
  for (const auto& listed : tarvo2::formats::disc::list_disc_node(dir)) (void)listed;
  for (const auto& entry : dir.entries) {
    path.push_back(entry.key);
    (void)tarvo2::formats::disc::resolve_disc_path(image, path);
    if (const auto* sub = std::get_if<DiscDirectory>(&entry.node)) visit(image, *sub, path);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto file = tarvo2::fuzz::MemoryFile::create("xdvdfs-fuzz");
  if (!file || size == 0 || !file->clear()) return 0;
  // The first byte picks the layout: the volume at one of the partition
  // bases with the input as its descriptor and tables, or the input as the
  // whole image file.
  const std::uint8_t mode = data[0];
  ++data, --size;
  if (mode == 0xFF) {
    write_at(*file, 0, data, size);
  } else {
    const std::uint64_t base = tarvo2::formats::disc::kDiscPartitionBases[(mode & 0x30) == 0x30 ? mode & 3 : 0];
    const std::uint64_t at = base + tarvo2::formats::disc::kDiscDescriptorOffset;
    write_at(*file, at, "MICROSOFT*XBOX*MEDIA", 20);
    write_at(*file, at + 20, data, size);
  }
  auto own = file->open_read();
  if (!own) return 0;
  auto image = tarvo2::formats::disc::find_xdvdfs_volume(std::move(*own), "fuzz.iso");
  if (image.ok()) {
    std::vector<std::string> path;
    visit(*image, image->root, path);
  }
  return 0;
}
