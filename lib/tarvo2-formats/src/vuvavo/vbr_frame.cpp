#include "lib/tarvo2-formats/src/vuvavo/vbr_frame.hpp"

#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/vuvavo_vbr_numeric/vbr_numeric.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

std::size_t significant_widths(std::span<const std::uint8_t> width_table) {
  std::size_t count = 0;
  for (const std::uint8_t b : width_table) count += ((b & 0x0F) != 0) + ((b & 0xF0) != 0);
  return count;
}

bool bit_at(std::span<const std::uint8_t> bytes, std::size_t bit) {
  return ((bytes[bit / 8] >> (bit % 8)) & 1) != 0;
}

// The w-bit field at bit p, from the one to three bytes it touches.
std::uint32_t field_at(std::span<const std::uint8_t> bytes, std::size_t p, unsigned w) {
  std::uint32_t assembled = 0;
  const std::size_t first = p / 8;
  const std::size_t last = (p + w - 1) / 8;
  for (std::size_t i = first; i <= last; ++i) assembled |= std::uint32_t{bytes[i]} << (8 * (i - first));
  return (assembled >> (p % 8)) & ((1u << w) - 1);
}

// Walks the significance bitmap and payload, calling store(row, k, magnitude,
// positive) for each significant coefficient.
template <typename Store>
VuvavoResult<void> walk_coefficients(std::span<const std::uint8_t> width_table,
                                     const VbrLocatedBlock& block, Store&& store) {
  if (width_table.size() % 4 != 0) {
    return vuvavo_err(K::kVbrCoefficientWidthTableMisaligned, width_table.size());
  }
  std::size_t s = 0;
  std::size_t p = 0;
  for (std::size_t row = 0; row < width_table.size() / 4; ++row) {
    const std::uint32_t word = base::load_u32_be(width_table, 4 * row);
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned w = (word >> (4 * k)) & 0xF;
      if (w == 0) continue;
      if (s / 8 >= block.bitmap.size()) return vuvavo_err(K::kTruncated, s / 8, 1);
      const bool significant = bit_at(block.bitmap, s);
      ++s;
      if (!significant) continue;
      if (p / 8 >= block.payload.size()) return vuvavo_err(K::kTruncated, p / 8, 1);
      if ((p + w) / 8 >= block.payload.size()) {
        return vuvavo_err(K::kTruncated, (p + 1) / 8, (w + 7) / 8);
      }
      const bool positive = bit_at(block.payload, p);
      store(row, k, field_at(block.payload, p + 1, w), positive);
      p += 1 + w;
    }
  }
  const std::size_t used = (p + 7) / 8;
  if (!(block.count == 0 && s == 256) && block.payload.size() != used) {
    return vuvavo_err(K::kVbrCoefficientPayloadSizeMismatch, used, block.payload.size());
  }
  return base::Ok();
}

}  // namespace

VuvavoResult<VbrLocatedBlock> locate_vbr_frame_block(const VbrPrelude& prelude,
                                                     std::span<const std::uint8_t> data,
                                                     std::size_t index) {
  if (index >= prelude.block_ranges.size()) {
    return vuvavo_err(K::kVbrFrameBlockIndexOutsideTable, index, prelude.block_ranges.size());
  }
  const auto [start, end] = prelude.block_ranges[index];
  const std::size_t size = end < start ? 0 : end - start;
  if (start > SIZE_MAX - size) return vuvavo_err(K::kIntegerOverflow);
  if (start + size > data.size()) return vuvavo_err(K::kTruncated, start, size);
  if (size <= 3) return vuvavo_err(K::kTruncated, 0, 4);
  const auto block = data.subspan(start, size);
  const std::size_t significant = significant_widths(prelude.width_table);
  const std::uint8_t count = block[3];
  if ((count != 0 && count != significant) ||
      (count == 0 && significant != 0 && significant != 256)) {
    return vuvavo_err(K::kVbrSignificanceBitCountMismatch, significant, count);
  }
  const std::size_t bitmap_bytes = (significant + 7) / 8;
  if (4 + bitmap_bytes > size) return vuvavo_err(K::kTruncated, 4, bitmap_bytes);
  VbrLocatedBlock out;
  out.quality = {block[0], block[1], block[2]};
  out.count = count;
  out.bitmap = block.subspan(4, bitmap_bytes);
  out.payload = block.subspan(4 + (std::size_t{count} + 7) / 8);
  return out;
}

VuvavoResult<void> decode_vbr_coefficient_rows_into(std::span<const std::uint8_t> width_table,
                                                    const VbrLocatedBlock& block,
                                                    std::vector<std::array<float, 8>>& rows) {
  rows.assign(width_table.size() / 4, std::array<float, 8>{});
  return walk_coefficients(width_table, block,
                           [&](std::size_t row, unsigned k, std::uint32_t magnitude, bool positive) {
                             const auto value = static_cast<float>(magnitude);
                             rows[row][k] = positive ? value : -value;
                           });
}

VuvavoResult<std::vector<std::array<float, 8>>> decode_vbr_coefficient_rows(
    std::span<const std::uint8_t> width_table, const VbrLocatedBlock& block) {
  std::vector<std::array<float, 8>> rows;
  TARVO2_TRY(decode_vbr_coefficient_rows_into(width_table, block, rows));
  return rows;
}

VuvavoResult<std::vector<std::array<std::int16_t, 8>>> decode_vbr_coefficient_rows_int(
    std::span<const std::uint8_t> width_table, const VbrLocatedBlock& block) {
  std::vector<std::array<std::int16_t, 8>> rows(width_table.size() / 4);
  TARVO2_TRY(walk_coefficients(
      width_table, block, [&](std::size_t row, unsigned k, std::uint32_t magnitude, bool positive) {
        const auto value = static_cast<std::int16_t>(magnitude);
        rows[row][k] = positive ? value : static_cast<std::int16_t>(-value);
      }));
  return rows;
}

VbrBlockCopy copy_vbr_frame_block(const VbrLocatedBlock& block) {
  return VbrBlockCopy{{block.quality.begin(), block.quality.end()},
                      {block.bitmap.begin(), block.bitmap.end()},
                      {block.payload.begin(), block.payload.end()},
                      block.count};
}

VuvavoResult<void> decode_vbr_frame_block_into(const VuvavoPartChannels& part, std::uint32_t frame,
                                               VbrBlockCache& cache, std::vector<VuvavoSqt>& out) {
  const auto* header = std::get_if<VbrCompressionHeader>(&part.compression);
  if (header == nullptr) return vuvavo_err(K::kNotVbrCompression);
  if (!part.prelude) return vuvavo_err(K::kMissingVbrPrelude);
  const VbrPrelude& prelude = *part.prelude;
  if (frame >= header->frame_count) {
    return vuvavo_err(K::kVbrFrameOutsideAnimation, frame, header->frame_count);
  }
  const auto& channels = header->channels;
  if (channels.size() != 3 || channels[0].components != 3 || channels[1].components != 4 ||
      channels[2].components != 3) {
    std::vector<std::uint64_t> layout;
    for (const auto& c : channels) layout.push_back(c.components);
    return vuvavo_err(K::kVbrSqtChannelLayout, std::move(layout));
  }
  const std::size_t block_index = frame / 8;
  const std::size_t in_block = frame % 8;
  if (cache.block != block_index) {
    const VbrLocatedBlock block = TARVO2_TRY(locate_vbr_frame_block(prelude, part.data, block_index));
    TARVO2_TRY(decode_vbr_coefficient_rows_into(prelude.width_table, block, cache.scratch));
    cache.rows.swap(cache.scratch);
    // Both buffers keep room for a block, so a cache that has decoded one
    // block decodes the next without allocating.
    cache.scratch.reserve(cache.rows.size());
    cache.quality = block.quality;
    cache.block = block_index;
  }
  std::uint64_t expected_rows = 0;
  for (const auto& c : channels) expected_rows += std::uint64_t{c.animated_count} * c.components;
  if (expected_rows != cache.rows.size()) {
    return vuvavo_err(K::kVbrCoefficientRowCountMismatch, expected_rows, cache.rows.size());
  }

  const std::size_t bones = part.bone_count();
  out.assign(bones, VuvavoSqt{});
  const float h = std::fmax(std::fabs(header->quantization_scale_a),
                            std::fabs(header->quantization_scale_b));
  const float h2 = h * h;
  const float e = h * 0x1p-15f;
  const auto& weights = vuvavo_vbr_numeric::vbr_weight_table();
  const auto& basis = vuvavo_vbr_numeric::vbr_basis_table()[in_block];
  std::array<float, 256> values;
  std::size_t row_cursor = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const VbrChannelDescription& channel = channels[c];
    const std::size_t animated = channel.animated_count;
    const std::size_t m = channel.components;
    if (animated + channel.constant_count != bones) {
      return vuvavo_err(K::kVbrSqtBoneCountMismatch, c, bones, animated + channel.constant_count);
    }
    const std::size_t row_count = animated * m;
    if (row_cursor + row_count > cache.rows.size() || row_count > values.size()) {
      return vuvavo_err(K::kVbrSqtChannelDataTruncated, c);
    }
    const auto& w = weights[cache.quality[c]];
    std::array<float, 8> f{};
    for (std::size_t k = 0; k < 8; ++k) f[k] = std::fma(w[k], h2, e) * basis[k];
    const float lo = channel.minimum;
    const float range = channel.maximum - lo;
    for (std::size_t j = 0; j < row_count; ++j) {
      const auto& r = cache.rows[row_cursor + j];
      const float s = ((r[0] * f[0] + r[1] * f[1]) + r[2] * f[2]) + r[3] * f[3];
      const float t = ((r[4] * f[4] + r[5] * f[5]) + r[6] * f[6]) + r[7] * f[7];
      values[j] = std::fma(range, 0.5f + (s + t), lo);
    }
    const std::vector<float>& constants = prelude.constant_values[c];
    std::size_t animated_at = 0;
    std::size_t constant_at = 0;
    for (std::size_t b = 0; b < bones; ++b) {
      const std::size_t map_at = c * bones + b;
      if (map_at >= prelude.constant_map.size()) {
        return vuvavo_err(K::kVbrSqtChannelDataTruncated, c);
      }
      const float* source = nullptr;
      if (prelude.constant_map[map_at] == 1) {
        if (constant_at + m > constants.size()) return vuvavo_err(K::kVbrSqtChannelDataTruncated, c);
        source = constants.data() + constant_at;
        constant_at += m;
      } else {
        if (animated_at + m > row_count) return vuvavo_err(K::kVbrSqtChannelDataTruncated, c);
        source = values.data() + animated_at;
        animated_at += m;
      }
      auto& target = c == 0 ? out[b].scale : c == 1 ? out[b].rotation : out[b].translation;
      for (std::size_t i = 0; i < m; ++i) target[i] = source[i];
    }
    row_cursor += row_count;
  }
  return base::Ok();
}

VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame_block(const VuvavoPartChannels& part,
                                                            std::uint32_t frame,
                                                            VbrBlockCache& cache) {
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(decode_vbr_frame_block_into(part, frame, cache, out));
  return out;
}

VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame_block(const VuvavoClipPart& part,
                                                            std::uint32_t frame,
                                                            VbrBlockCache& cache) {
  return decode_vbr_frame_block(part.channels, frame, cache);
}

}  // namespace tarvo2::formats::vuvavo
