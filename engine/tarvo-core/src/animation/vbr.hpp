#pragma once

// The sequel's variable-bit-rate clip format: per bone three channel types
// (3, 3 and 4 components, together the bone's SQT), each channel constant
// for the whole clip or animated; animated components are coded in blocks of
// eight frames as eight quantised cosine coefficients each. The header reader
// checks every offset, range and count before anything is sized from it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/tarvo-data/src/animation_frames/native.hpp"
#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo::core::animation {

struct VbrChannelType {
  std::uint16_t animated = 0;
  std::uint16_t constant = 0;
  float minimum = 0;
  float maximum = 0;
  float range = 0;  // maximum - minimum
  std::uint8_t components = 0;
};

struct VbrClipHeader {
  std::uint32_t frame_count = 0;
  std::uint32_t channel_count = 0;
  std::array<VbrChannelType, 3> types{};
  std::vector<float> constants;            // reading order
  std::vector<std::uint8_t> run_map;       // 3 x channels, type-major; 1 = constant
  std::vector<std::uint32_t> width_words;  // one per animated component
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;  // [start, end) in the data
  float magnitude = 0;
  std::span<const std::uint8_t> data;
  // The block decoded last and its coefficients.
  std::optional<std::size_t> cached_block;
  std::vector<std::array<float, 8>> cached_coefficients;
};

using VbrResult = tarvo2::base::Result<VbrClipHeader, std::string>;

VbrResult read_vbr_clip_header(std::span<const std::uint8_t> data, std::uint64_t header_offset,
                               std::uint32_t compressed_offset, std::uint32_t frame_offset);
// `block` starts after the three quantisation bytes.
tarvo2::base::Result<std::vector<std::array<float, 8>>, std::string> decode_vbr_block(
    std::span<const std::uint8_t> block, const std::vector<std::uint32_t>& width_words);
// Ten floats per channel: type 0 in slots 0-2, type 1 in 3-5, type 2 in 6-9.
tarvo2::base::Result<std::vector<data::animation_frames::NativeTransform>, std::string>
sample_vbr_frame(VbrClipHeader& header, std::uint32_t frame);

// The decoder of the stock clips and poses, over the entries of a bank.
class StockVbrDecoder : public data::animation_frames::VbrDecoder {
 public:
  tarvo2::base::Result<std::unique_ptr<data::animation_frames::VbrChannelData>, std::string> open(
      std::span<const std::uint8_t> bank_bytes, const data::abin::ClipBlock& entry) const override;
};

}  // namespace tarvo::core::animation
