// Arbitrary bytes as a profile save: read, written back and read again (the
// two documents must be equal), and every section reader run over it. After
// the first byte comes the image from offset 4, zero-filled to the fixed
// size, with a fresh checksum unless bit 0 of the first byte keeps the
// input's own first four bytes as the checksum. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes seed saves built by the
// fixture writer into that folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/skater_profile/memcard_crc.hpp"
#include "lib/tarvo2-formats/src/skater_profile/pc_sections.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_sections.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

using namespace tarvo2::formats;
using namespace tarvo2::formats::skater_profile;

namespace {

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The image without its checksum and zero tail.
void write_seed(const std::string& path, const Bytes& image) {
  std::size_t end = image.size();
  while (end > 4 && image[end - 1] == 0) --end;
  Bytes whole{0};
  whole.insert(whole.end(), image.begin() + 4, image.begin() + static_cast<std::ptrdiff_t>(end));
  write_file(path, whole);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR");
  if (dir == nullptr) return 0;
  write_seed(std::string(dir) + "/save_full", testing::save_image(testing::every_section_chunks()));
  write_seed(std::string(dir) + "/save_new",
             testing::save_image(std::vector<Bytes>{testing::save_version_chunk()}));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::span<const std::uint8_t> rest(data + 1, size - 1);

  // One image buffer for every run: a fresh 4 MiB allocation per input
  // would cost more than the reading.
  static Bytes image(kProfileSaveSize, 0);
  std::fill(image.begin(), image.end(), 0);
  const bool keep_checksum = (mode & 1) != 0;
  const std::size_t at = keep_checksum ? 0 : 4;
  std::copy_n(rest.begin(), std::min(rest.size(), image.size() - at),
              image.begin() + static_cast<std::ptrdiff_t>(at));
  if (!keep_checksum) {
    const std::uint32_t sum = memcard_crc32(std::span<const std::uint8_t>(image).subspan(4));
    for (std::size_t i = 0; i < 4; ++i) image[i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
  }

  auto document = parse_profile_save(image);
  if (!document) return 0;

  // A document read from a save always fits back into one, the same.
  auto written = encode_profile_save(*document);
  check(written.has_value());
  auto again = parse_profile_save(*written);
  check(again.has_value() && *again == *document);

  const std::uint32_t catalogue[] = {10, 11, 12};
  (void)read_profile_settings_chunk(*document);
  (void)read_profile_data_chunk(*document);
  (void)read_music_player_chunk(*document, catalogue);
  (void)read_pc_sequel_style(*document);
  (void)read_pc_gesture_sets(*document);
  (void)read_pc_display_settings(*document);
  (void)read_pc_gameplay_modes(*document);
  return 0;
}
