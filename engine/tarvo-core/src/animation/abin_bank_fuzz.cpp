// Animation banks from the user's sequel data: the wrapper, every record's
// payload, the tree nodes, the catalogue, the variable-bit-rate clip data and
// the physics-skeleton conversion must answer with a value or an error, never
// read out of bounds or allocate from an unchecked count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tarvo-core/src/animation/vbr.hpp"
#include "engine/tarvo-data/src/abin/bank.hpp"
#include "engine/tarvo-data/src/animation_frames/native.hpp"
#include "engine/tarvo-data/src/animation_metadata/catalogue.hpp"
#include "engine/tarvo-data/src/physics_skeleton/physics_skeleton.hpp"

using namespace tarvo::data::abin;
using namespace tarvo::data::animation_frames;
using namespace tarvo::data::animation_metadata;
using namespace tarvo::data::physics_skeleton;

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
      if (header) (void)tarvo::core::animation::sample_vbr_frame(*header, header->frame_count - 1);
    }
  }
  return 0;
}
