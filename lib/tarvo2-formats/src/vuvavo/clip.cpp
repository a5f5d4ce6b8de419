// Clip records, their parts and the attribute records that clips and phase
// blends share.
#include <algorithm>
#include <bit>
#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

std::vector<std::uint8_t> copy_range(std::span<const std::uint8_t> bytes, std::size_t begin,
                                     std::size_t end) {
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

VuvavoResult<void> decode_part_channels(std::uint32_t compression_word, VuvavoPartChannels& part) {
  part.compression = TARVO2_TRY(parse_compression_header(compression_word, part.header_bytes));
  if (const auto* vbr = std::get_if<VbrCompressionHeader>(&part.compression)) {
    part.prelude = TARVO2_TRY(parse_vbr_prelude(*vbr, part.data));
  }
  return base::Ok();
}

VuvavoResult<VuvavoAttribute> read_vuvavo_attribute(std::span<const std::uint8_t> payload,
                                                    std::size_t offset) {
  if (offset > SIZE_MAX - 36) return vuvavo_err(K::kIntegerOverflow);
  if (offset + 36 > payload.size()) return vuvavo_err(K::kTruncated, offset, 36);
  const std::uint32_t size = base::load_u32_be(payload, offset);
  if (size < 36) return vuvavo_err(K::kInvalidAttributeSize, size);
  const std::size_t end = offset + size;
  if (end > payload.size()) return vuvavo_err(K::kTruncated, offset, size);
  const std::size_t value_at = (offset + 36 + 15) / 16 * 16;
  if (value_at > end) return vuvavo_err(K::kInvalidAttributeSize, size);

  VuvavoAttribute out;
  out.kind = payload[offset + 32];
  const std::size_t needed = out.kind == 0 ? 4 : out.kind == 1 ? 16 : out.kind == 3 ? 24 : 0;
  if (needed > 0 && value_at + needed > end) return vuvavo_err(K::kTruncated, value_at, needed);
  switch (out.kind) {
    case 0:
      out.scalar_word = base::load_u32_be(payload, value_at);
      break;
    case 1:
      for (std::size_t i = 0; i < 4; ++i) out.words[i] = base::load_u32_be(payload, value_at + 4 * i);
      break;
    case 3:
      std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(value_at), 24,
                  out.name_value.begin());
      break;
    default:
      out.raw = copy_range(payload, value_at, end);
      break;
  }
  out.window_start = std::bit_cast<float>(base::load_u32_be(payload, offset + 4));
  out.window_end = std::bit_cast<float>(base::load_u32_be(payload, offset + 8));
  const FastString30 name = TARVO2_TRY(read_fast_string30(payload, offset + 12));
  out.name = TARVO2_TRY(decode_fast_string30(name));
  out.next_offset = end;
  return out;
}

VuvavoResult<std::vector<VuvavoAttribute>> read_vuvavo_attributes(
    std::span<const std::uint8_t> payload, std::size_t offset, std::uint64_t count) {
  std::vector<VuvavoAttribute> out;
  // Every attribute takes at least 36 bytes, which bounds the reservation.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, payload.size() / 36)));
  for (std::uint64_t i = 0; i < count; ++i) {
    VuvavoAttribute attribute = TARVO2_TRY(read_vuvavo_attribute(payload, offset));
    offset = attribute.next_offset;
    out.push_back(std::move(attribute));
  }
  return out;
}

std::optional<std::pair<std::string, std::uint32_t>> read_name_value_attribute(
    const VuvavoAttribute& attribute) {
  if (attribute.kind != 3) return std::nullopt;
  const std::span<const std::uint8_t> span(attribute.name_value);
  auto words = read_fast_string30(span, 0);
  if (!words) return std::nullopt;
  auto name = decode_fast_string30(*words);
  if (!name) return std::nullopt;
  return std::make_pair(std::move(*name), base::load_u32_be(span, 20));
}

std::optional<float> attribute_scalar(const VuvavoAttribute& attribute) {
  if (attribute.kind != 0) return std::nullopt;
  return std::bit_cast<float>(attribute.scalar_word);
}

VuvavoResult<VuvavoClip> parse_vuvavo_clip(std::span<const std::uint8_t> payload,
                                           std::size_t record_offset,
                                           const VuvavoRecordHeader& header) {
  if (payload.size() < 56) return vuvavo_err(K::kTruncated, 0, 56);
  VuvavoClip clip;
  clip.record_offset = record_offset;
  clip.compression_word = header.compression_word;
  clip.fourth_word = header.fourth_word;
  for (std::size_t i = 0; i < 8; ++i) clip.leading_words[i] = base::load_u32_be(payload, 4 * i);
  clip.frames_per_second = std::bit_cast<float>(base::load_u32_be(payload, 32));
  clip.frame_count = std::bit_cast<float>(base::load_u32_be(payload, 36));
  clip.base_speed = std::bit_cast<float>(base::load_u32_be(payload, 40));
  clip.attribute_offset = base::load_u32_be(payload, 44);
  clip.word48 = base::load_u32_be(payload, 48);
  clip.flags_word = base::load_u32_be(payload, 52);
  if (!finite_positive(clip.frames_per_second) || !finite_positive(clip.base_speed) ||
      !std::isfinite(clip.frame_count) || clip.frame_count < 1.0f) {
    return vuvavo_err(K::kInvalidClipTiming, record_offset, clip.frames_per_second,
                      clip.frame_count, clip.base_speed);
  }
  const std::size_t part_count = payload[54] & 0x1F;
  const std::size_t attribute_count = payload[55];
  clip.attributes =
      TARVO2_TRY(read_vuvavo_attributes(payload, clip.attribute_offset, attribute_count));

  const std::size_t table_end = 56 + 4 * part_count;
  if (payload.size() < table_end) return vuvavo_err(K::kTruncated, 0, table_end);
  std::vector<std::uint32_t> offsets;
  for (std::size_t i = 0; i < part_count; ++i) {
    const std::uint32_t entry = base::load_u32_be(payload, 56 + 4 * i);
    offsets.push_back(entry & 0xFFFFFF);
    VuvavoClipPart part;
    part.offset = entry & 0xFFFFFF;
    part.name_index = static_cast<std::uint8_t>(entry >> 24);
    clip.parts.push_back(std::move(part));
  }
  if (part_count > 0) {
    bool bad = offsets.front() < table_end || offsets.back() >= payload.size();
    for (std::size_t i = 1; i < part_count; ++i) bad = bad || offsets[i] <= offsets[i - 1];
    if (bad) return vuvavo_err(K::kInvalidClipPartOffsets, record_offset);
  }
  for (std::size_t i = 0; i < part_count; ++i) {
    const std::uint64_t start = offsets[i];
    std::uint64_t end = payload.size();
    if (i + 1 < part_count) {
      end = offsets[i + 1];
    } else if (attribute_count > 0 && clip.attribute_offset > start) {
      end = clip.attribute_offset;
    }
    if (start + 16 > payload.size()) return vuvavo_err(K::kTruncated, start, 16);
    const auto s = static_cast<std::size_t>(start);
    const std::uint64_t data_size = base::load_u32_be(payload, s + 4);
    const std::uint64_t header_start = base::load_u32_be(payload, s + 8);
    const std::uint64_t data_start = base::load_u32_be(payload, s + 12);
    if (end > payload.size() || header_start < 16 || data_start < header_start ||
        start + data_start + data_size > end) {
      return vuvavo_err(K::kInvalidClipPartLayout, record_offset, i);
    }
    VuvavoClipPart& part = clip.parts[i];
    VuvavoPartChannels& channels = part.channels;
    channels.descriptor = base::load_u32_be(payload, s);
    channels.data_size = static_cast<std::uint32_t>(data_size);
    channels.header_start = static_cast<std::uint32_t>(header_start);
    channels.data_start = static_cast<std::uint32_t>(data_start);
    const auto data_at = static_cast<std::size_t>(start + data_start);
    const auto data_end = static_cast<std::size_t>(start + data_start + data_size);
    channels.header_bytes = copy_range(payload, s + static_cast<std::size_t>(header_start), data_at);
    channels.data = copy_range(payload, data_at, data_end);
    TARVO2_TRY(decode_part_channels(header.compression_word, channels));
    part.trailing = copy_range(payload, data_end, static_cast<std::size_t>(end));
  }
  clip.name = TARVO2_TRY(decode_fast_string36(header.name));
  return clip;
}

float clip_duration(const VuvavoClip& clip) {
  return (clip.frame_count - 1.0f) / clip.frames_per_second;
}

bool clip_is_looping(const VuvavoClip& clip) { return (clip.flags() & 0x10) != 0; }

std::uint32_t clip_part_bone_count(const VuvavoClipPart& part) {
  return part.channels.bone_count();
}

}  // namespace tarvo2::formats::vuvavo
