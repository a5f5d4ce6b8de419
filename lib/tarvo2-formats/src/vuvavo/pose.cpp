// Pose records and their check against the hierarchy.
#include <algorithm>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo {

namespace {
using K = VuvavoErrorKind;
}  // namespace

VuvavoResult<VuvavoPose> parse_vuvavo_pose(std::span<const std::uint8_t> payload,
                                           std::size_t record_offset,
                                           std::uint32_t compression_word) {
  if (payload.size() < 4) return vuvavo_err(K::kTruncated, 0, 4);
  const std::uint64_t count = base::load_u32_be(payload, 0);
  if (4 * count >= payload.size()) return vuvavo_err(K::kTruncated, 0, 4 + 4 * count);
  const auto n = static_cast<std::size_t>(count);
  VuvavoPose pose;
  pose.record_offset = record_offset;
  pose.parts.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t entry = base::load_u32_be(payload, 4 + 4 * i);
    pose.parts[i].offset = entry & 0xFFFFFF;
    pose.parts[i].flags = static_cast<std::uint8_t>(entry >> 24);
  }
  if (n > 0 && pose.parts[0].offset < 4 + 4 * count) {
    return vuvavo_err(K::kPosePartOffsetsOverlapTable);
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (pose.parts[i].offset <= pose.parts[i - 1].offset) {
      return vuvavo_err(K::kPosePartOffsetsNotIncreasing);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    VuvavoPosePart& part = pose.parts[i];
    const std::uint64_t start = part.offset;
    const std::uint64_t end = i + 1 < n ? pose.parts[i + 1].offset : payload.size();
    if (start + 16 > payload.size()) return vuvavo_err(K::kTruncated, start, 16);
    if (end > payload.size() || end < start + 16) {
      return vuvavo_err(K::kPosePartOutsideRecord, i, start, end, payload.size());
    }
    const auto s = static_cast<std::size_t>(start);
    const std::uint64_t data_size = base::load_u32_be(payload, s + 4);
    const std::uint64_t header_at = start + base::load_u32_be(payload, s + 8);
    const std::uint64_t data_at = start + base::load_u32_be(payload, s + 12);
    const std::uint64_t data_end = data_at + data_size;
    bool bad = header_at < start + 16 || data_at < header_at || data_end > end;
    for (std::uint64_t b = data_end; !bad && b < end; ++b) {
      bad = payload[static_cast<std::size_t>(b)] != 0xCD;
    }
    if (bad) {
      return vuvavo_err(K::kInvalidAnimationPartLayout, i, start, end, header_at, data_at,
                        data_end);
    }
    VuvavoPartChannels& channels = part.channels;
    channels.data_size = static_cast<std::uint32_t>(data_size);
    channels.header_start = static_cast<std::uint32_t>(header_at - start);
    channels.data_start = static_cast<std::uint32_t>(data_at - start);
    const auto it = [&](std::uint64_t at) {
      return payload.begin() + static_cast<std::ptrdiff_t>(at);
    };
    channels.header_bytes.assign(it(header_at), it(data_at));
    channels.data.assign(it(data_at), it(data_end));
    TARVO2_TRY(decode_part_channels(compression_word, channels));
    channels.descriptor = base::load_u32_be(payload, s);
    part.padding.assign(it(data_end), it(end));
  }
  return pose;
}

VuvavoResult<void> check_pose_against_hierarchy(std::span<const VuvavoPosePart> pose,
                                                std::span<const VuvavoHierarchyPart> hierarchy) {
  if (pose.size() != hierarchy.size()) {
    return vuvavo_err(K::kPoseHierarchyPartCountMismatch, pose.size(), hierarchy.size());
  }
  for (std::size_t i = 0; i < pose.size(); ++i) {
    const VuvavoPartChannels& part = pose[i].channels;
    const std::uint64_t bones = hierarchy[i].bones;
    const std::uint32_t index = (part.descriptor >> 1) & 0x1F;
    const std::uint32_t pose_bones = part.bone_count();
    const std::uint32_t header_length = part.descriptor >> 12;
    if (index != i || pose_bones != bones) {
      return vuvavo_err(K::kPoseHierarchyPartMismatch, i, index, pose_bones, bones);
    }
    if (header_length != part.header_bytes.size()) {
      return vuvavo_err(K::kPoseHierarchyPartMismatch, i, i, bones, bones);
    }
    if (bones == 0 || bones > 32) return vuvavo_err(K::kPoseMaskBoneCountUnsupported, i, bones);
    if (const auto* raw = std::get_if<RawCompressionHeader>(&part.compression)) {
      if (part.data_size != raw->declared_stride() || bones != raw->bone_byte() + 1u) {
        return vuvavo_err(K::kPoseRawHeaderMismatch, i);
      }
      const std::uint32_t outside = bones == 32 ? 0u : ~((1u << bones) - 1u);
      for (std::size_t w = 0; w < 6; ++w) {
        if ((raw->word(w) & outside) != 0) return vuvavo_err(K::kPoseChannelMaskOutsidePart, i);
      }
    }
  }
  return base::Ok();
}

}  // namespace tarvo2::formats::vuvavo
