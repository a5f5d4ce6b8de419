// Disc images from the user's disk: any bytes must give a tree or an error,
// never a crash, a hang or a huge allocation, and every file the tree names
// is read back through the window the game data layer reads it by. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes images built by the fixture
// writer in both input layouts.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/tarvo2-formats/src/disc/host_file_reader.hpp"
#include "lib/tarvo2-formats/src/disc/xdvdfs.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/xdvdfs_writer.hpp"
#include "lib/tarvo2-platform/testing/fuzz_memory_file.hpp"

namespace {

using tarvo2::formats::disc::DiscDirectory;
using tarvo2::formats::disc::DiscFile;
using tarvo2::formats::disc::DiscImage;
using tarvo2::formats::disc::HostFileReader;
using tarvo2::formats::disc::SeekFrom;
using tarvo2::fuzz::write_at;

void read_file(tarvo2::fuzz::MemoryFile& memory, const DiscFile& file) {
  auto handle = memory.open_read();
  if (!handle) return;
  auto reader = HostFileReader::window(std::move(*handle), file.offset, file.size);
  (void)reader.length();
  (void)reader.read_to_end();
  // A second pass from the middle, in small pieces, after a seek back.
  if (!reader.seek(SeekFrom::start(static_cast<std::int64_t>(file.size / 2)))) return;
  std::uint8_t buffer[7];
  for (int i = 0; i < 4; ++i) {
    auto got = reader.read(buffer);
    if (!got || *got == 0) break;
  }
  (void)reader.seek(SeekFrom::current(-1));
}

void visit(tarvo2::fuzz::MemoryFile& memory, const DiscImage& image, const DiscDirectory& dir,
           std::vector<std::string>& path) {
  for (const auto& listed : tarvo2::formats::disc::list_disc_node(dir)) (void)listed;
  for (const auto& entry : dir.entries) {
    path.push_back(entry.key);
    (void)tarvo2::formats::disc::resolve_disc_path(image, path);
    if (const auto* sub = std::get_if<DiscDirectory>(&entry.node)) {
      visit(memory, image, *sub, path);
    } else {
      read_file(memory, std::get<DiscFile>(entry.node));
    }
    path.pop_back();
  }
}

void write_seeds(const std::string& dir) {
  using tarvo2::formats::testing::XdvdfsItem;
  const tarvo2::formats::testing::ScratchDir scratch;
  const std::vector<XdvdfsItem> root = {
      XdvdfsItem::file("default.xex", std::string(3000, 'x')),
      XdvdfsItem::dir("Data", {XdvdfsItem::file("a.qar", "QAR-archive"), XdvdfsItem::file("Empty", ""),
                               XdvdfsItem::dir("Sub", {XdvdfsItem::file("deep.txt", "deep")})}),
      XdvdfsItem::file("readme.txt", "hello")};
  const std::string path = scratch.file("seed.iso");
  tarvo2::formats::testing::write_xdvdfs_image(path, root);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(in), {}};
  // The whole image after the layout byte 0xFF, and the descriptor's tail
  // with the tables behind it after the layout byte 0.
  std::vector<std::uint8_t> whole{0xFF};
  whole.insert(whole.end(), image.begin(), image.end());
  tarvo2::formats::testing::write_seed_file(dir + "/image", whole);
  const std::size_t tail = tarvo2::formats::disc::kDiscDescriptorOffset + 20;
  if (image.size() <= tail) return;
  std::vector<std::uint8_t> volume{0x00};
  volume.insert(volume.end(), image.begin() + static_cast<std::ptrdiff_t>(tail), image.end());
  tarvo2::formats::testing::write_seed_file(dir + "/volume", volume);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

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
    visit(*file, *image, image->root, path);
  }
  return 0;
}
