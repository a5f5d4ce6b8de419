// Arbitrary bytes as the top-level chunks of a profile save: every section
// reader runs over them, then one section writer picked by the first byte;
// what it wrote reads back as written, and a refused write leaves the
// document as it was. Without the 4 MiB image around them (the image
// target covers that) the section logic gets the fuzzer's whole time. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes the chunks of seed saves
// built by the fixture writer into that folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "lib/tarvo2-base/src/byte_reader.hpp"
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

// The image's root payload, after the byte that picks the writer.
void write_seed(const std::string& path, const Bytes& image) {
  const std::size_t payload = tarvo2::base::load_u32_be(image, 0x1C);
  Bytes root{0};
  root.insert(root.end(), image.begin() + 0x24,
              image.begin() + static_cast<std::ptrdiff_t>(0x24 + payload));
  write_file(path, root);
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

namespace {

// Runs every section reader, then one writer picked by `which`: what it
// wrote reads back as written, and a refused write leaves the document as
// it was.
void read_and_edit(ProfileSaveDocument& edited, unsigned which) {
  const ProfileSaveDocument before = edited;
  const std::uint32_t catalogue[] = {10, 11, 12};
  (void)read_profile_settings_chunk(edited);
  (void)read_profile_data_chunk(edited);
  (void)read_music_player_chunk(edited, catalogue);
  (void)read_pc_sequel_style(edited);
  (void)read_pc_gesture_sets(edited);
  (void)read_pc_display_settings(edited);
  (void)read_pc_gameplay_modes(edited);
  switch (which % 4) {
    case 0: {
      const ProfileData data = new_profile_data("Fuzz", "Nick");
      if (write_profile_data(edited, data)) {
        auto back = read_profile_data_chunk(edited);
        check(back.has_value() && back->has_value() && **back == data);
        return;
      }
      break;
    }
    case 1: {
      const Tarvo3StyleSettings style{2, 1, 0.25f, 1.0f};
      if (validate_pc_sequel_style(edited, style)) {
        auto back = read_pc_sequel_style(edited);
        check(back.has_value() && *back == style);
        return;
      }
      break;
    }
    case 2: {
      const PcGestureSets gestures{1, {36, 0, 1, 2}};
      if (validate_pc_gesture_sets(edited, gestures)) {
        auto back = read_pc_gesture_sets(edited);
        check(back.has_value() && *back == gestures);
        return;
      }
      break;
    }
    default: {
      MusicPlayerState state = default_music_player(catalogue);
      state.flag = true;
      if (write_music_player(edited, state)) {
        auto back = read_music_player_chunk(edited, catalogue);
        check(back.has_value() && back->has_value() && **back == state);
        return;
      }
      break;
    }
  }
  check(edited == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto chunks = read_memcard_chunk(std::span<const std::uint8_t>(data + 1, size - 1));
  if (!chunks) return 0;
  ProfileSaveDocument document;
  document.chunks = std::move(*chunks);
  read_and_edit(document, data[0]);
  return 0;
}
