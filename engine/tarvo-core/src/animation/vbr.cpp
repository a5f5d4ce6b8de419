#include "engine/tarvo-core/src/animation/vbr.hpp"

#include <bit>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-formats/src/clip/series_cosine.hpp"

namespace tarvo::core::animation {

using data::abin::ClipBlock;
using data::animation_frames::NativeTransform;
using data::animation_frames::VbrChannelData;
using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

constexpr std::array<std::uint8_t, 3> kComponents = {3, 3, 4};

using Table8 = std::array<std::array<float, 8>, 256>;
using Basis = std::array<std::array<float, 8>, 8>;

const Table8& quantisation_table() {
  static tarvo2::base::OnceCell<Table8> cell;
  return cell.get_or_init([] {
    Table8 q{};
    std::array<float, 8> levels{};
    for (std::size_t k = 0; k < 8; ++k) {
      levels[k] = static_cast<float>(std::log(static_cast<double>(k + 2)) / 32768.0);
    }
    float a = 1.0f;
    for (std::size_t s = 0; s < 256; ++s) {
      for (std::size_t k = 0; k < 8; ++k) q[s][k] = a * levels[k];
      a = a + 0.2f;
    }
    return q;
  });
}

const Basis& basis_table() {
  static tarvo2::base::OnceCell<Basis> cell;
  return cell.get_or_init([] {
    Basis w{};
    for (std::size_t j = 0; j < 8; ++j) {
      for (std::size_t k = 0; k < 8; ++k) {
        const auto theta = static_cast<float>(static_cast<double>(k) * std::numbers::pi / 8.0);
        const float x = (static_cast<float>(j) + 0.5f) * theta;
        w[j][k] = 0.25f * tarvo2::formats::clip::series_cosine_nested(x);
      }
      w[j][0] *= 0.5f;
    }
    return w;
  });
}

// Bounded big-endian reads over the clip data, each within [lo, hi), with
// the decoder's own messages.
struct Cursor {
  std::span<const std::uint8_t> data;
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;

  Result<std::span<const std::uint8_t>, std::string> bytes(std::uint64_t at,
                                                           std::uint64_t size) const {
    // The window ends at hi; its start is checked here.
    const tarvo2::base::ByteReader window(data.first(static_cast<std::size_t>(hi)));
    auto got = window.read_bytes_at(at, size);
    if (!got && got.error().overflows()) return Err(std::string("VBR offset overflow"));
    if (!got || at < lo) return Err(fmt::format("VBR read {:#x}+{} out of bounds", at, size));
    return *got;
  }
  Result<std::uint32_t, std::string> u32(std::uint64_t at) const {
    return tarvo2::base::load_u32_be(TARVO2_TRY(bytes(at, 4)), 0);
  }
  Result<std::uint16_t, std::string> u16(std::uint64_t at) const {
    return tarvo2::base::load_u16_be(TARVO2_TRY(bytes(at, 2)), 0);
  }
  Result<std::uint8_t, std::string> u8(std::uint64_t at) const {
    const auto b = TARVO2_TRY(bytes(at, 1));
    return b[0];
  }
  Result<float, std::string> f32(std::uint64_t at) const {
    return std::bit_cast<float>(TARVO2_TRY(u32(at)));
  }
};

Result<std::uint64_t, std::string> checked_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return Err(std::string("VBR offset overflow"));
  return sum;
}

class StockVbrChannels : public VbrChannelData {
 public:
  explicit StockVbrChannels(VbrClipHeader header) : header_(std::move(header)) {}
  std::uint32_t frame_count() const override { return header_.frame_count; }
  std::uint32_t channel_count() const override { return header_.channel_count; }
  Result<std::vector<NativeTransform>, std::string> decode_frame(std::uint32_t index) override {
    return sample_vbr_frame(header_, index);
  }

 private:
  VbrClipHeader header_;
};

}  // namespace

VbrResult read_vbr_clip_header(std::span<const std::uint8_t> data, std::uint64_t h,
                               std::uint32_t compressed_offset, std::uint32_t frame_offset) {
  const Cursor whole{data, 0, data.size()};
  VbrClipHeader header;
  header.data = data;
  const std::uint32_t w0 = TARVO2_TRY(whole.u32(h));
  const std::uint64_t h4 = TARVO2_TRY(checked_add(h, 4));
  const std::uint32_t w1 = TARVO2_TRY(whole.u32(h4));
  header.channel_count = ((w0 >> 6) & 0x3F) + 1;
  const std::uint64_t channels = header.channel_count;

  const std::uint64_t c = TARVO2_TRY(checked_add(h, compressed_offset));
  const std::uint64_t c_end = TARVO2_TRY(checked_add(c, w0 >> 12));
  if (c_end > data.size()) return Err(std::string("VBR data range"));
  const std::uint64_t e = TARVO2_TRY(checked_add(h, frame_offset));
  const std::uint64_t e_end = TARVO2_TRY(checked_add(e, w1));
  if (e_end > data.size()) return Err(std::string("VBR data range"));

  const std::uint16_t runs = TARVO2_TRY(whole.u16(c));
  header.frame_count = TARVO2_TRY(whole.u16(c + 2));
  const float m1 = TARVO2_TRY(whole.f32(c + 4));
  const float m2 = TARVO2_TRY(whole.f32(c + 8));
  const std::uint8_t type_count = TARVO2_TRY(whole.u8(c + 12));
  const std::uint8_t dictionary_size = TARVO2_TRY(whole.u8(c + 13));
  if (type_count != 3 || header.frame_count == 0) {
    return Err(std::string("VBR SQT requires three channel types and a nonempty frame range"));
  }
  std::vector<float> dictionary;
  for (std::uint64_t i = 0; i < dictionary_size; ++i) {
    dictionary.push_back(TARVO2_TRY(whole.f32(c + 16 + 4 * i)));
  }
  const std::uint64_t block_count = (header.frame_count + 7) / 8;
  const std::uint64_t sizes_at = c + 16 + 4 * std::uint64_t{dictionary_size};
  std::vector<std::uint16_t> block_sizes;
  for (std::uint64_t i = 0; i < block_count; ++i) {
    block_sizes.push_back(TARVO2_TRY(whole.u16(sizes_at + 2 * i)));
  }
  const std::uint64_t descriptors = (sizes_at + 2 * block_count + 15) & ~std::uint64_t{15};
  if (descriptors + 48 > c_end) {
    return Err(std::string("VBR channel descriptions exceed compression header"));
  }
  for (std::size_t t = 0; t < 3; ++t) {
    const std::uint64_t at = descriptors + 16 * t;
    VbrChannelType& type = header.types[t];
    type.animated = TARVO2_TRY(whole.u16(at));
    type.constant = TARVO2_TRY(whole.u16(at + 2));
    type.minimum = TARVO2_TRY(whole.f32(at + 4));
    type.maximum = TARVO2_TRY(whole.f32(at + 8));
    type.range = type.maximum - type.minimum;
    type.components = TARVO2_TRY(whole.u8(at + 12));
    if (type.components != kComponents[t] ||
        std::uint64_t{type.animated} + type.constant != channels) {
      return Err(fmt::format("VBR channel {} does not match its SQT output descriptor", t));
    }
  }

  // The frame data, read with one running cursor.
  const Cursor frames{data, e, e_end};
  std::uint64_t at = e;
  for (const VbrChannelType& type : header.types) {
    const std::uint64_t count = std::uint64_t{type.components} * type.constant;
    const auto indices = TARVO2_TRY(frames.bytes(at, count));
    for (std::uint8_t index : indices) {
      if (index >= dictionary.size()) {
        return Err(std::string("VBR constant dictionary index out of bounds"));
      }
      header.constants.push_back(std::fma(dictionary[index], type.range, type.minimum));
    }
    at += count;
  }
  const auto run_lengths = TARVO2_TRY(frames.bytes(at, runs));
  at += runs;
  const std::uint64_t map_size = 3 * channels;
  for (std::size_t j = 0; j < run_lengths.size(); ++j) {
    if (header.run_map.size() + run_lengths[j] > map_size) {
      return Err(std::string("VBR constant-channel run exceeds channel count"));
    }
    header.run_map.insert(header.run_map.end(), run_lengths[j], static_cast<std::uint8_t>(j % 2));
  }
  const bool any_constant =
      header.types[0].constant + header.types[1].constant + header.types[2].constant > 0;
  if (runs == 0 && !any_constant) header.run_map.assign(map_size, 0);
  if (header.run_map.size() != map_size) {
    return Err(std::string("VBR constant-channel runs do not cover all channels"));
  }
  std::uint64_t animated_components = 0;
  for (std::size_t t = 0; t < 3; ++t) {
    std::uint64_t constants = 0;
    for (std::uint64_t ch = 0; ch < channels; ++ch) constants += header.run_map[t * channels + ch];
    if (constants != header.types[t].constant) {
      return Err(fmt::format("VBR channel {} constant count differs from its runs", t));
    }
    animated_components += std::uint64_t{header.types[t].animated} * header.types[t].components;
  }
  for (std::uint64_t i = 0; i < animated_components; ++i) {
    header.width_words.push_back(TARVO2_TRY(frames.u32(at)));
    at += 4;
  }
  for (std::size_t i = 0; i < block_sizes.size(); ++i) {
    const std::uint64_t end = at + block_sizes[i];
    if (block_sizes[i] < 3 || end > e_end) {
      return Err(fmt::format("VBR block {} exceeds compressed data", i));
    }
    header.blocks.emplace_back(at, end);
    at = end;
  }
  // A NaN comparison keeps the first magnitude.
  const float a1 = std::fabs(m1);
  const float a2 = std::fabs(m2);
  header.magnitude = a2 > a1 ? a2 : a1;
  return header;
}

Result<std::vector<std::array<float, 8>>, std::string> decode_vbr_block(
    std::span<const std::uint8_t> block, const std::vector<std::uint32_t>& width_words) {
  if (block.empty()) return Err(std::string("VBR block has no selector length"));
  const std::size_t selector_bytes = (std::size_t{block[0]} + 7) / 8;
  if (selector_bytes >= block.size()) return Err(std::string("VBR selector length exceeds block"));
  const std::size_t stream = 1 + selector_bytes;
  const std::uint64_t stream_bits = std::uint64_t{block.size() - stream} * 8;
  std::uint64_t selector_bit = 0;
  std::uint64_t coefficient_bit = 0;
  auto next_coefficient_bit = [&]() -> Result<std::uint32_t, std::string> {
    if (coefficient_bit >= stream_bits) {
      return Err(std::string("VBR coefficient bit stream truncated"));
    }
    const std::uint8_t byte = block[stream + static_cast<std::size_t>(coefficient_bit / 8)];
    const auto bit = static_cast<std::uint32_t>((byte >> (coefficient_bit % 8)) & 1);
    ++coefficient_bit;
    return bit;
  };
  std::vector<std::array<float, 8>> out;
  out.reserve(width_words.size());
  for (std::uint32_t word : width_words) {
    std::array<float, 8> coefficients{};
    for (std::size_t k = 0; k < 8; ++k) {
      const std::uint32_t width = (word >> (4 * k)) & 0xF;
      if (width == 0) continue;
      const std::uint64_t at = 1 + selector_bit / 8;
      if (at >= block.size()) return Err(std::string("VBR coefficient bit stream truncated"));
      const bool selected = (block[static_cast<std::size_t>(at)] >> (selector_bit % 8)) & 1;
      ++selector_bit;
      if (!selected) continue;
      const bool positive = TARVO2_TRY(next_coefficient_bit()) == 1;
      std::uint32_t magnitude = 0;
      for (std::uint32_t b = 0; b < width; ++b)
        magnitude |= TARVO2_TRY(next_coefficient_bit()) << b;
      const auto value = static_cast<float>(magnitude);
      coefficients[k] = positive ? value : -value;
    }
    out.push_back(coefficients);
  }
  return out;
}

Result<std::vector<NativeTransform>, std::string> sample_vbr_frame(VbrClipHeader& header,
                                                                   std::uint32_t frame) {
  if (frame >= header.frame_count) return Err(fmt::format("VBR frame {} out of range", frame));
  const std::size_t block_index = frame / 8;
  if (block_index >= header.blocks.size()) {
    return Err(fmt::format("VBR block {} exceeds compressed data", block_index));
  }
  const auto [start, end] = header.blocks[block_index];
  const auto block =
      header.data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  if (header.cached_block != block_index) {
    auto decoded = decode_vbr_block(block.subspan(3), header.width_words);
    if (!decoded) return Err(std::move(decoded).error());
    header.cached_coefficients = std::move(decoded).value();
    header.cached_block = block_index;
  }
  const Table8& q = quantisation_table();
  const Basis& w = basis_table();
  const std::size_t j = frame % 8;
  const float m = header.magnitude;
  const float m_squared = m * m;
  const float m_scaled = m * 0x1p-15f;
  std::vector<NativeTransform> out(header.channel_count, NativeTransform{});
  std::size_t next_constant = 0;
  std::size_t next_animated = 0;
  std::size_t slot_base = 0;
  for (std::size_t t = 0; t < 3; ++t) {
    const VbrChannelType& type = header.types[t];
    const std::uint8_t s = block[t];
    for (std::size_t ch = 0; ch < header.channel_count; ++ch) {
      const bool constant = header.run_map[t * header.channel_count + ch] == 1;
      for (std::size_t comp = 0; comp < type.components; ++comp) {
        float value = 0;
        if (constant) {
          value = header.constants.at(next_constant++);
        } else {
          const auto& coefficients = header.cached_coefficients.at(next_animated++);
          float v = 0;
          for (std::size_t k = 0; k < 8; ++k) {
            v += coefficients[k] * w[j][k] * std::fma(m_squared, q[s][k], m_scaled);
          }
          value = std::fma(v + 0.5f, type.range, type.minimum);
        }
        out[ch][slot_base + comp] = value;
      }
    }
    slot_base += type.components;
  }
  return out;
}

Result<std::unique_ptr<VbrChannelData>, std::string> StockVbrDecoder::open(
    std::span<const std::uint8_t> bank_bytes, const ClipBlock& entry) const {
  auto header = read_vbr_clip_header(bank_bytes, entry.header_offset, entry.header_words[2],
                                     entry.header_words[3]);
  if (!header) return Err(std::move(header).error());
  return std::unique_ptr<VbrChannelData>(
      std::make_unique<StockVbrChannels>(std::move(header).value()));
}

}  // namespace tarvo::core::animation
