#include "lib/tarvo2-formats/src/vuvavo/compression_header.hpp"

#include <bit>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

float load_f32_be(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::bit_cast<float>(base::load_u32_be(bytes, at));
}

}  // namespace

std::uint32_t RawCompressionHeader::word(std::size_t index) const {
  return base::load_u32_be(bytes, 4 * index);
}

std::uint16_t RawCompressionHeader::declared_stride() const {
  return base::load_u16_be(bytes, 24);
}

std::uint64_t RawCompressionHeader::computed_stride() const {
  const auto vectors = static_cast<std::uint64_t>(std::popcount(scale_mask())) +
                       static_cast<std::uint64_t>(std::popcount(translation_mask()));
  const auto rotations = static_cast<std::uint64_t>(std::popcount(rotation_mask()));
  return 12 * vectors + rotations * (rotation_format() == 1 ? 4 : 16);
}

std::vector<std::uint64_t> RawCompressionHeader::channel_masks() const {
  std::vector<std::uint64_t> masks;
  for (std::size_t i = 0; i < 6; ++i) masks.push_back(word(i));
  return masks;
}

std::vector<std::uint64_t> RawCompressionHeader::format_flags() const {
  return {bytes[27], bytes[28]};
}

VuvavoResult<VbrCompressionHeader> parse_vbr_compression_header(
    std::span<const std::uint8_t> header) {
  if (header.size() < 16) return vuvavo_err(K::kTruncated, 0, 16);
  VbrCompressionHeader out;
  out.constant_run_bytes = base::load_u16_be(header, 0);
  out.frame_count = base::load_u16_be(header, 2);
  out.quantization_scale_a = load_f32_be(header, 4);
  out.quantization_scale_b = load_f32_be(header, 8);
  out.channel_count = header[12];
  out.dictionary_size = header[13];
  out.reserved = {header[14], header[15]};
  const std::size_t dictionary = out.dictionary_size;
  const std::size_t blocks = (static_cast<std::size_t>(out.frame_count) + 7) / 8;
  const std::size_t after_blocks = 16 + 4 * dictionary + 2 * blocks;
  const std::size_t channels_at = (after_blocks + 15) / 16 * 16;
  const std::size_t channels_end = channels_at + 16 * static_cast<std::size_t>(out.channel_count);
  if (channels_end > header.size()) return vuvavo_err(K::kTruncated, 0, channels_end);

  out.constant_dictionary.reserve(dictionary);
  for (std::size_t i = 0; i < dictionary; ++i) {
    out.constant_dictionary.push_back(load_f32_be(header, 16 + 4 * i));
  }
  out.block_sizes.reserve(blocks);
  for (std::size_t i = 0; i < blocks; ++i) {
    out.block_sizes.push_back(base::load_u16_be(header, 16 + 4 * dictionary + 2 * i));
  }
  out.alignment_padding.assign(header.begin() + static_cast<std::ptrdiff_t>(after_blocks),
                               header.begin() + static_cast<std::ptrdiff_t>(channels_at));
  out.channels.reserve(out.channel_count);
  for (std::size_t c = 0; c < out.channel_count; ++c) {
    const std::size_t at = channels_at + 16 * c;
    VbrChannelDescription channel;
    channel.animated_count = base::load_u16_be(header, at);
    channel.constant_count = base::load_u16_be(header, at + 2);
    channel.minimum = load_f32_be(header, at + 4);
    channel.maximum = load_f32_be(header, at + 8);
    channel.components = header[at + 12];
    channel.unnamed = {header[at + 13], header[at + 14], header[at + 15]};
    out.channels.push_back(channel);
  }
  out.trailing.assign(header.begin() + static_cast<std::ptrdiff_t>(channels_end), header.end());
  return out;
}

VuvavoResult<std::uint64_t> vbr_coefficient_rows(const VbrCompressionHeader& header) {
  // Each term is below 2^24, so the 64-bit sum of at most 255 terms cannot
  // overflow.
  std::uint64_t rows = 0;
  for (const VbrChannelDescription& c : header.channels) {
    rows += static_cast<std::uint64_t>(c.animated_count) * c.components;
  }
  return rows;
}

VuvavoResult<VbrPrelude> parse_vbr_prelude(const VbrCompressionHeader& header,
                                           std::span<const std::uint8_t> data) {
  VbrPrelude out;
  std::size_t cursor = 0;
  const auto palette = header.constant_dictionary.size();
  out.constant_values.reserve(header.channels.size());
  for (const VbrChannelDescription& c : header.channels) {
    const std::size_t n = static_cast<std::size_t>(c.constant_count) * c.components;
    if (n > data.size() || cursor > data.size() - n) return vuvavo_err(K::kTruncated, cursor, n);
    std::vector<float> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t index = data[cursor + i];
      if (index >= palette) {
        return vuvavo_err(K::kVbrConstantPaletteIndexOutsidePalette, index, palette);
      }
      values.push_back(c.minimum + (c.maximum - c.minimum) * header.constant_dictionary[index]);
    }
    out.constant_values.push_back(std::move(values));
    cursor += n;
  }

  std::uint64_t expected = 0;
  for (const VbrChannelDescription& c : header.channels) {
    expected += static_cast<std::uint64_t>(c.animated_count) + c.constant_count;
  }
  const std::size_t runs = header.constant_run_bytes;
  if (runs > data.size() - cursor) return vuvavo_err(K::kTruncated, cursor, runs);
  const auto run_bytes = data.subspan(cursor, runs);
  if (runs == 0) {
    out.constant_map.assign(static_cast<std::size_t>(expected), 0);
  } else {
    // Measure before expanding, so the map is never larger than the
    // channels it describes.
    std::uint64_t length = 0;
    for (const std::uint8_t r : run_bytes) length += r;
    if (length != expected) {
      return vuvavo_err(K::kVbrConstantMapLengthMismatch, expected, length);
    }
    out.constant_map.reserve(static_cast<std::size_t>(length));
    std::uint8_t value = 0;
    for (const std::uint8_t r : run_bytes) {
      out.constant_map.insert(out.constant_map.end(), r, value);
      value ^= 1;
    }
  }
  cursor += runs;

  const std::uint64_t rows = TARVO2_TRY(vbr_coefficient_rows(header));
  const std::uint64_t width_bytes = 4 * rows;
  if (width_bytes > data.size() - cursor) return vuvavo_err(K::kTruncated, cursor, width_bytes);
  const auto widths = data.subspan(cursor, static_cast<std::size_t>(width_bytes));
  cursor += static_cast<std::size_t>(width_bytes);

  out.block_ranges.reserve(header.block_sizes.size());
  for (const std::uint16_t size : header.block_sizes) {
    if (size > data.size() - cursor) return vuvavo_err(K::kTruncated, cursor, size);
    out.block_ranges.emplace_back(cursor, cursor + size);
    cursor += size;
  }
  out.width_table.assign(widths.begin(), widths.end());
  out.trailing.assign(data.begin() + static_cast<std::ptrdiff_t>(cursor), data.end());
  return out;
}

VuvavoResult<CompressionHeader> parse_compression_header(std::uint32_t compression_word,
                                                         std::span<const std::uint8_t> header) {
  if (compression_word == kRawCompressionWord) {
    if (header.size() != 32) return vuvavo_err(K::kUnexpectedRawCompressionHeaderSize, header.size());
    RawCompressionHeader raw;
    std::copy(header.begin(), header.end(), raw.bytes.begin());
    return CompressionHeader{raw};
  }
  if (compression_word == kVbrCompressionWord) {
    return CompressionHeader{TARVO2_TRY(parse_vbr_compression_header(header))};
  }
  return CompressionHeader{
      OtherCompressionHeader{compression_word, std::vector<std::uint8_t>(header.begin(), header.end())}};
}

}  // namespace tarvo2::formats::vuvavo
