#include "lib/tarvo2-formats/src/vuvavo_raw/raw_sampling.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::vuvavo_raw {

namespace {

using vuvavo::RawCompressionHeader;
using vuvavo::vuvavo_err;
using vuvavo::vuvavo_error;
using vuvavo::VuvavoResult;
using K = vuvavo::VuvavoErrorKind;
using E = VuvavoRawSampleError;

template <typename V>
base::ErrValue<E> raw_err(V kind) {
  return base::Err(E{E::Variant{std::move(kind)}});
}

base::ErrValue<E> format_err(VuvavoError error) { return raw_err(E::Format{std::move(error)}); }

float bits(std::uint32_t b) { return std::bit_cast<float>(b); }

std::uint64_t low_bits(std::uint64_t count) { return count >= 64 ? ~0ull : (1ull << count) - 1; }

// A float count as an unsigned 64-bit integer: truncated, negative counts
// giving 0 and counts beyond the range the largest value.
std::uint64_t saturating_count(float value) {
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

vuvavo::VuvavoResult<void> decode_frame_into(std::span<const std::uint8_t> data, std::size_t start,
                                     std::uint32_t bones, std::uint32_t scale_mask,
                                     std::uint32_t rotation_mask, std::uint32_t translation_mask,
                                     bool packed, std::vector<VuvavoSqt>& out) {
  out.assign(bones, VuvavoSqt{});
  std::size_t at = start;
  const auto read = [&](std::uint32_t& word) -> VuvavoResult<void> {
    if (at > data.size() || data.size() - at < 4) return vuvavo::vuvavo_err(K::kTruncated, at, 4);
    word = base::load_u32_be(data, at);
    at += 4;
    return base::Ok();
  };
  const auto has = [](std::uint32_t mask, std::uint32_t b) { return b < 32 && ((mask >> b) & 1); };
  std::uint32_t word = 0;
  for (std::uint32_t b = 0; b < bones; ++b) {
    VuvavoSqt& sqt = out[b];
    if (has(scale_mask, b)) {
      for (std::size_t i = 0; i < 3; ++i) {
        TARVO2_TRY(read(word));
        sqt.scale[i] = std::bit_cast<float>(word);
      }
    }
    if (has(rotation_mask, b)) {
      if (packed) {
        TARVO2_TRY(read(word));
        sqt.rotation = unpack_rotation_word(word);
      } else {
        for (std::size_t i = 0; i < 4; ++i) {
          TARVO2_TRY(read(word));
          sqt.rotation[i] = std::bit_cast<float>(word);
        }
      }
    }
    if (has(translation_mask, b)) {
      for (std::size_t i = 0; i < 3; ++i) {
        TARVO2_TRY(read(word));
        sqt.translation[i] = std::bit_cast<float>(word);
      }
    }
  }
  return base::Ok();
}

RawSampleResult<void> sample_part_into(const vuvavo::VuvavoClipPart& part, std::uint64_t frame,
                                       std::vector<VuvavoSqt>& out) {
  const auto* raw = std::get_if<vuvavo::RawCompressionHeader>(&part.channels.compression);
  if (raw == nullptr) return format_err(vuvavo::vuvavo_error(K::kNotRawDiscretizeCompression));
  if (raw->word(1) != 0 || raw->word(3) != 0 || raw->word(5) != 0 || raw->selector() != 0 ||
      raw->rotation_format() > 1) {
    return raw_err(E::UnsupportedSelectors{});
  }
  const std::uint32_t n = part.channels.bone_count() - 1;
  if (raw->bone_byte() != n || n >= 32) {
    return raw_err(E::BoneCount{n + 1ull, raw->bone_byte() + 1ull});
  }
  const std::uint64_t full = low_bits(n + 1);
  if (raw->scale_mask() > full || raw->rotation_mask() > full || raw->translation_mask() > full) {
    return raw_err(E::MaskOutsideBones{});
  }
  const std::uint64_t stride = raw->computed_stride();
  if (raw->declared_stride() != stride) return raw_err(E::Stride{raw->declared_stride(), stride});
  const auto& data = part.channels.data;
  if (stride == 0) {
    if (!data.empty()) return raw_err(E::PayloadFrames{data.size(), 0});
    out.assign(n + 1, VuvavoSqt{});
    return base::Ok();
  }
  if (data.size() % stride != 0) return raw_err(E::PayloadFrames{data.size(), stride});
  const std::uint64_t frames = data.size() / stride;
  if (frame >= frames) return raw_err(E::Frame{frame, frames});
  auto decoded = decode_frame_into(data, static_cast<std::size_t>(frame * stride), n + 1,
                                   raw->scale_mask(), raw->rotation_mask(),
                                   raw->translation_mask(), raw->rotation_format() == 1, out);
  if (!decoded) return format_err(std::move(decoded).error());
  return base::Ok();
}

}  // namespace

std::string VuvavoRawSampleError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Format& e) { return "Format(" + e.error.debug_form() + ")"; },
          [](const UnsupportedSelectors&) { return std::string("UnsupportedSelectors"); },
          [](const BoneCount& e) {
            return fmt::format("BoneCount {{ part: {}, header: {} }}", e.part, e.header);
          },
          [](const MaskOutsideBones&) { return std::string("MaskOutsideBones"); },
          [](const Stride& e) {
            return fmt::format("Stride {{ declared: {}, channels: {} }}", e.declared, e.channels);
          },
          [](const PayloadFrames& e) {
            return fmt::format("PayloadFrames {{ bytes: {}, stride: {} }}", e.bytes, e.stride);
          },
          [](const Frame& e) {
            return fmt::format("Frame {{ requested: {}, count: {} }}", e.requested, e.count);
          },
          [](const PartFrameCount& e) {
            return fmt::format("PartFrameCount {{ clip: {}, part: {} }}",
                               vuvavo::debug_f32(e.clip), e.part);
          },
          [](const UnsupportedHierarchyCoverage&) {
            return std::string("UnsupportedHierarchyCoverage");
          },
          [](const UnsupportedDeltaChannels&) { return std::string("UnsupportedDeltaChannels"); },
      },
      value);
}

void PrintTo(const VuvavoRawSampleError& error, std::ostream* os) { *os << error.debug_form(); }

std::array<float, 4> unpack_rotation_word(std::uint32_t w) {
  const float u = static_cast<float>(w & 0x7FF) / 2047.0f;
  const float latitude =
      std::fma(static_cast<float>((w >> 11) & 0x3FF), bits(0x3B49422C), bits(0xBFC90FDB));
  const float longitude = std::fma(static_cast<float>(w >> 21), bits(0x3B492900), bits(0xC0490FDB));
  const float cos_lat = std::cos(latitude);
  return {u * (cos_lat * std::cos(longitude)), u * (cos_lat * std::sin(longitude)),
          u * std::sin(latitude), std::sqrt(std::fmax(1.0f - u * u, 0.0f))};
}

vuvavo::VuvavoResult<std::vector<VuvavoSqt>> decode_raw_sqt_frame(
    std::span<const std::uint8_t> data, std::size_t start, std::uint32_t bones,
    std::uint32_t scale_mask, std::uint32_t rotation_mask, std::uint32_t translation_mask,
    bool packed_rotation) {
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(decode_frame_into(data, start, bones, scale_mask, rotation_mask, translation_mask,
                               packed_rotation, out));
  return out;
}

RawSampleResult<std::vector<VuvavoSqt>> sample_raw_part_frame(const vuvavo::VuvavoClipPart& part,
                                                              std::uint64_t frame) {
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(sample_part_into(part, frame, out));
  return out;
}

RawSampleResult<void> decode_raw_animation_clip_into(const vuvavo::VuvavoClip& clip,
                                                     const vuvavo::VuvavoHierarchy& hierarchy,
                                                     std::uint64_t frame,
                                                     std::vector<VuvavoSqt>& part_scratch,
                                                     std::vector<VuvavoSqt>& out) {
  if ((clip.flags() & 0x20) != 0) return raw_err(E::UnsupportedDeltaChannels{});
  if (static_cast<double>(frame) >= static_cast<double>(clip.frame_count)) {
    return raw_err(E::Frame{frame, saturating_count(clip.frame_count)});
  }
  if (clip.parts.size() != hierarchy.parts.size()) {
    return format_err(
        vuvavo::vuvavo_error(K::kClipHierarchyPartCountMismatch, clip.parts.size(), hierarchy.parts.size()));
  }
  std::uint32_t total = 0;
  for (std::size_t i = 0; i < clip.parts.size(); ++i) {
    const auto& h = hierarchy.parts[i];
    if (h.first_bone != total || h.name_index != clip.parts[i].name_index) {
      return raw_err(E::UnsupportedHierarchyCoverage{});
    }
    if (h.bones > UINT32_MAX - total) return format_err(vuvavo::vuvavo_error(K::kIntegerOverflow));
    total += h.bones;
  }
  if (total != hierarchy.bone_count()) return raw_err(E::UnsupportedHierarchyCoverage{});
  const std::size_t bones = hierarchy.bone_count();
  out.assign(bones, VuvavoSqt{});
  for (std::size_t i = 0; i < clip.parts.size(); ++i) {
    const vuvavo::VuvavoClipPart& part = clip.parts[i];
    TARVO2_TRY(sample_part_into(part, frame, part_scratch));
    const auto& raw = std::get<vuvavo::RawCompressionHeader>(part.channels.compression);
    const std::uint64_t stride = raw.computed_stride();
    const std::uint64_t count =
        stride == 0 ? saturating_count(clip.frame_count) : part.channels.data.size() / stride;
    if (count > UINT32_MAX) return format_err(vuvavo::vuvavo_error(K::kIntegerOverflow));
    if (static_cast<double>(count) != static_cast<double>(clip.frame_count)) {
      return raw_err(E::PartFrameCount{clip.frame_count, count});
    }
    const std::uint64_t k = part_scratch.size();
    const auto& h = hierarchy.parts[i];
    if (k != h.bones) {
      return format_err(vuvavo::vuvavo_error(K::kClipHierarchyPartMismatch, i, k, h.bones));
    }
    if (std::uint64_t{h.first_bone} + k > bones) {
      return format_err(vuvavo::vuvavo_error(K::kClipPartOutsideHierarchy, i, h.first_bone, k, bones));
    }
    std::copy(part_scratch.begin(), part_scratch.end(),
              out.begin() + static_cast<std::ptrdiff_t>(h.first_bone));
  }
  return base::Ok();
}

RawSampleResult<std::vector<VuvavoSqt>> decode_raw_animation_clip(
    const vuvavo::VuvavoClip& clip, const vuvavo::VuvavoHierarchy& hierarchy, std::uint64_t frame) {
  std::vector<VuvavoSqt> scratch;
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(decode_raw_animation_clip_into(clip, hierarchy, frame, scratch, out));
  return out;
}

vuvavo::VuvavoResult<std::vector<VuvavoSqt>> decode_raw_pose_part(const vuvavo::VuvavoPosePart& part) {
  const auto* raw = std::get_if<vuvavo::RawCompressionHeader>(&part.channels.compression);
  if (raw == nullptr) return vuvavo::vuvavo_err(K::kNotRawDiscretizeCompression);
  const std::uint32_t descriptor = part.channels.descriptor;
  const std::uint32_t bones = ((descriptor >> 6) & 0x1F) + 1;
  const std::uint64_t full = low_bits(bones);
  if (raw->word(1) != 0 || raw->word(3) != 0 || raw->word(5) != 0 || raw->selector() != 0 ||
      raw->rotation_format() > 1 || (descriptor & 0x800) != 0 || raw->scale_mask() > full ||
      raw->rotation_mask() > full || raw->translation_mask() > full) {
    return vuvavo::vuvavo_err(K::kUnsupportedRawPoseLayout, raw->channel_masks(), raw->format_flags());
  }
  const std::uint64_t stride = raw->computed_stride();
  if (stride != part.channels.data.size()) {
    return vuvavo::vuvavo_err(K::kRawPoseDataSizeMismatch, stride, part.channels.data.size());
  }
  return decode_raw_sqt_frame(part.channels.data, 0, bones, raw->scale_mask(), raw->rotation_mask(),
                              raw->translation_mask(), raw->rotation_format() == 1);
}

vuvavo::VuvavoResult<std::vector<VuvavoSqt>> sample_vuvavo_pose(const vuvavo::VuvavoPose& pose,
                                                        const vuvavo::VuvavoHierarchy& hierarchy) {
  TARVO2_TRY(vuvavo::check_pose_against_hierarchy(pose.parts, hierarchy.parts));
  const std::size_t bones = hierarchy.bone_count();
  std::vector<VuvavoSqt> out(bones);
  const std::size_t parts = std::min(pose.parts.size(), hierarchy.parts.size());
  for (std::size_t i = 0; i < parts; ++i) {
    const auto decoded = TARVO2_TRY(decode_raw_pose_part(pose.parts[i]));
    const std::uint64_t o = hierarchy.parts[i].first_bone;
    const std::uint64_t k = decoded.size();
    if (o + k > bones) return vuvavo::vuvavo_err(K::kRawPosePartOutsideHierarchy, o, k, bones);
    std::copy(decoded.begin(), decoded.end(), out.begin() + static_cast<std::ptrdiff_t>(o));
  }
  return out;
}

}  // namespace tarvo2::formats::vuvavo_raw
