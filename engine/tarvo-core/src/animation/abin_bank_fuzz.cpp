// Animation banks from the user's sequel data: the wrapper, every record's
// payload, the tree nodes, the catalogue, the variable-bit-rate clip data and
// the physics-skeleton conversion must answer with a value or an error, never
// read out of bounds or allocate from an unchecked count. With
// TARVO2_FUZZ_SEED_DIR set, the first run writes banks built by the fixture
// writer whose poses and clips hold variable-bit-rate entries, since random
// bytes almost never pass the compressed header's checks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/tarvo-core/src/animation/vbr.hpp"
#include "engine/tarvo-data/src/abin/bank.hpp"
#include "engine/tarvo-data/src/animation_frames/native.hpp"
#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"
#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton.hpp"
#include "engine/tarvo-data/testing/abin_writer.hpp"

using namespace tarvo::data::abin;
using namespace tarvo::data::animation_frames;
using namespace tarvo::data::animation_metadata;
using namespace tarvo::data::physics_skeleton;

namespace {

namespace fixture = tarvo::data::testing;

fixture::VbrSpec constant_channels() {
  fixture::VbrSpec spec;
  spec.dictionary = {0.0f, 0.5f, 1.0f};
  spec.types = {fixture::VbrTypeSpec{0, 1, 0, 2}, fixture::VbrTypeSpec{0, 1, -1, 1},
                fixture::VbrTypeSpec{0, 1, 10, 20}};
  spec.constant_indices = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2};
  spec.runs = {0, 3};
  spec.blocks = {fixture::Bytes{}.bytes({0, 0, 0, 0})};
  return spec;
}

// Animated translations with quantised coefficients over two blocks, the
// rest constant: reaches the bit streams and the block cache.
fixture::VbrSpec animated_channels(std::uint16_t frames) {
  fixture::VbrSpec spec;
  spec.frames = frames;
  spec.magnitude1 = 2;
  spec.magnitude2 = -3;
  spec.dictionary = {0.25f};
  spec.types = {fixture::VbrTypeSpec{1, 0, -1, 1}, fixture::VbrTypeSpec{1, 0, -2, 2},
                fixture::VbrTypeSpec{0, 1, 0, 8}};
  spec.constant_indices = {0, 0, 0, 0};
  spec.runs = {2, 1};
  spec.widths = {0x3, 0x1, 0, 0x7, 0, 0x1};
  spec.blocks = {fixture::Bytes{}.bytes({2, 0, 0, 1, 0x01, 0x0B, 0x5A, 0xC3}),
                 fixture::Bytes{}.bytes({1, 0x01, 0x02, 0x03, 0xF0, 0x0F, 0x55, 0xAA})};
  return spec;
}

void write_seeds(const std::string& dir) {
  fixture::HierarchySpec skeleton;
  skeleton.parents = {-1};
  skeleton.parts = {{"ROOT", 1, 0}};
  const auto bank = [&](std::uint32_t kind, const fixture::Bytes& payload) {
    fixture::AbinWriter w;
    w.add(kRecordHierarchy, "SKEL", fixture::hierarchy_payload(skeleton));
    w.add(kind, "ANIM", payload, kCodecVbr);
    return w.finish();
  };
  fixture::ClipSpec clip;
  clip.frame_count = 9;
  clip.entries = {fixture::vbr_entry(1, animated_channels(9))};
  clip.attributes = {fixture::attribute_record("EVENT", 0, {1, 2, 3, 4}, 0.5f, 0.25f)};
  const auto seeds = {
      bank(kRecordPose, fixture::pose_payload({fixture::vbr_entry(1, constant_channels())})),
      bank(kRecordPose, fixture::pose_payload({fixture::vbr_entry(1, animated_channels(1))})),
      bank(kRecordClip, fixture::clip_payload(clip)),
  };
  int n = 0;
  for (const auto& bytes : seeds) {
    std::ofstream(dir + "/vbr" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("TARVO2_FUZZ_SEED_DIR")) write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string identity(64, '0');
  (void)convert_physics_skeleton_bank(std::span<const std::uint8_t>(data, size), identity);

  std::vector<std::uint8_t> bytes(data, data + size);
  auto bank = read_abin_bank_wrapper(std::move(bytes));
  if (!bank) {
    (void)bank.error().display();
    return 0;
  }
  (void)check_bank_hierarchy_parts(*bank);
  auto catalogue = read_bank_catalogue(*bank, "OnBoard.abin", identity);
  if (catalogue) {
    for (const auto& entry : catalogue->bank_of) (void)resolve_animation(*catalogue, entry.first);
  }
  const tarvo::core::animation::StockVbrDecoder decoder;
  for (const BankRecord& record : bank->records) {
    // Long clips are valid but slow to decode; the header reads still run.
    const bool short_clip = record.clip() && record.clip()->frame_count <= 64.0f;
    if (short_clip) (void)decode_native_clip(*bank, record.offset, decoder);
    if (record.pose()) (void)decode_native_pose(*bank, record.offset, decoder);
    const std::vector<ClipBlock>* blocks = record.clip()   ? &record.clip()->blocks
                                           : record.pose() ? &record.pose()->blocks
                                                           : nullptr;
    if (!blocks) continue;
    for (const ClipBlock& block : *blocks) {
      if (block.presence == ClipPresence::kAbsent) continue;
      auto header = tarvo::core::animation::read_vbr_clip_header(
          bank_bytes(*bank), block.header_offset, block.header_words[2], block.header_words[3]);
      if (!header) continue;
      // The last frame, then the first: the second sample switches the
      // cached block back.
      (void)tarvo::core::animation::sample_vbr_frame(*header, header->frame_count - 1);
      (void)tarvo::core::animation::sample_vbr_frame(*header, 0);
    }
  }
  return 0;
}
