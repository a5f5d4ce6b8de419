// Reading and writing a whole profile save (4 MiB with its checksum), the
// checksum alone, and one section put, over a save shaped like a played
// one: the three profile sections, the PC sections and a large character
// chunk among chunks this system does not own.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "lib/tarvo2-formats/src/skater_profile/memcard_crc.hpp"
#include "lib/tarvo2-formats/src/skater_profile/pc_sections.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_save.hpp"
#include "lib/tarvo2-formats/src/skater_profile/profile_sections.hpp"
#include "lib/tarvo2-formats/testing/byte_writer.hpp"
#include "lib/tarvo2-formats/testing/profile_save_writer.hpp"

namespace {

using namespace tarvo2::formats;
using namespace tarvo2::formats::skater_profile;

Bytes played_save() {
  using testing::SaveSection;
  std::vector<std::uint32_t> catalogue(150);
  for (std::uint32_t i = 0; i < catalogue.size(); ++i) catalogue[i] = 0x1000 + i;
  ProfileSaveDocument document = new_profile_save_document();
  // Unknown chunks: unlockables with 64 sections of 40 tuples, and 200 KiB
  // of character data in 50 sections.
  std::vector<SaveSection> unlock(64), cac(50);
  for (std::uint32_t i = 0; i < unlock.size(); ++i) {
    unlock[i] = {0xA0000000 + i, 1, std::vector<Bytes>(40, testing::be32(i))};
  }
  for (std::uint32_t i = 0; i < cac.size(); ++i) cac[i] = {0xC0000000 + i, 2, {Bytes(4096, 0x5A)}};
  document.chunks.push_back(testing::save_chunk(kUnlockablesTag, unlock));
  document.chunks.push_back(testing::save_chunk(kCacTag, cac));
  (void)write_profile_data(document, new_profile_data("Player", "P1"));
  (void)write_music_player(document, default_music_player(catalogue));
  (void)validate_pc_sequel_style(document, {1, 2, 0.5f, 0.5f});
  (void)validate_pc_gesture_sets(document, {1, {4, 5, 6, 7}});
  return *encode_profile_save(document);
}

void BM_ParseProfileSave(benchmark::State& state) {
  const Bytes image = played_save();
  for (auto _ : state) {
    auto document = parse_profile_save(image);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ParseProfileSave)->Unit(benchmark::kMillisecond);

void BM_EncodeProfileSave(benchmark::State& state) {
  const ProfileSaveDocument document = *parse_profile_save(played_save());
  for (auto _ : state) {
    auto image = encode_profile_save(document);
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kProfileSaveSize));
}
BENCHMARK(BM_EncodeProfileSave)->Unit(benchmark::kMillisecond);

void BM_MemcardCrc32(benchmark::State& state) {
  const Bytes image = played_save();
  const std::span<const std::uint8_t> checked = std::span<const std::uint8_t>(image).subspan(4);
  for (auto _ : state) benchmark::DoNotOptimize(memcard_crc32(checked));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * checked.size()));
}
BENCHMARK(BM_MemcardCrc32)->Unit(benchmark::kMillisecond);

// The options screen's save: one section replaced, then the whole image.
void BM_WriteSettingsAndEncode(benchmark::State& state) {
  const ProfileSaveDocument original = *parse_profile_save(played_save());
  ProfileSettings settings;
  for (auto _ : state) {
    ProfileSaveDocument document = original;
    settings.setting_4 += 1;
    auto put = write_profile_settings(document, settings);
    auto image = encode_profile_save(document);
    benchmark::DoNotOptimize(put);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_WriteSettingsAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace
