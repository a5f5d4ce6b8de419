#pragma once

// Reconstruction of one frame of a variable-bit-rate part. Every coefficient
// row of a frame block holds the eight cosine coefficients of one scalar
// track over the block's eight frames; a frame is the dequantised inverse
// transform of its rows, mapped into each channel's value range, with the
// constant bones taken from the prelude.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

struct VbrLocatedBlock {
  std::array<std::uint8_t, 3> quality{};
  std::uint8_t count = 0;  // the stored significance count
  std::span<const std::uint8_t> bitmap;
  std::span<const std::uint8_t> payload;
};

struct VbrBlockCopy {
  std::vector<std::uint8_t> quality;
  std::vector<std::uint8_t> bitmap;
  std::vector<std::uint8_t> payload;
  std::uint8_t count = 0;
};

// The block decoded last for one part. It belongs to one sampling call and
// one thread; `scratch` keeps a failed decode from touching the rows.
struct VbrBlockCache {
  std::optional<std::size_t> block;
  std::array<std::uint8_t, 3> quality{};
  std::vector<std::array<float, 8>> rows;
  std::vector<std::array<float, 8>> scratch;

  void clear() { block.reset(); }
};

VuvavoResult<VbrLocatedBlock> locate_vbr_frame_block(const VbrPrelude& prelude,
                                                     std::span<const std::uint8_t> data,
                                                     std::size_t index);

VuvavoResult<std::vector<std::array<float, 8>>> decode_vbr_coefficient_rows(
    std::span<const std::uint8_t> width_table, const VbrLocatedBlock& block);
VuvavoResult<std::vector<std::array<std::int16_t, 8>>> decode_vbr_coefficient_rows_int(
    std::span<const std::uint8_t> width_table, const VbrLocatedBlock& block);
// The float rows into `rows` (cleared first; its capacity is kept).
VuvavoResult<void> decode_vbr_coefficient_rows_into(std::span<const std::uint8_t> width_table,
                                                    const VbrLocatedBlock& block,
                                                    std::vector<std::array<float, 8>>& rows);

VbrBlockCopy copy_vbr_frame_block(const VbrLocatedBlock& block);

// One frame of a VBR part: one transform per bone of the part.
VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame_block(const VuvavoPartChannels& part,
                                                            std::uint32_t frame,
                                                            VbrBlockCache& cache);
VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame_block(const VuvavoClipPart& part,
                                                            std::uint32_t frame,
                                                            VbrBlockCache& cache);
// The same into `out`, whose storage is reused.
VuvavoResult<void> decode_vbr_frame_block_into(const VuvavoPartChannels& part, std::uint32_t frame,
                                               VbrBlockCache& cache, std::vector<VuvavoSqt>& out);

}  // namespace tarvo2::formats::vuvavo
