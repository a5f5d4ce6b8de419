#include "lib/tarvo2-formats/src/vuvavo/vbr_sampling.hpp"

#include <cmath>

#include "lib/tarvo2-base/src/environment.hpp"
#include "lib/tarvo2-base/src/once_cell.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

using K = VuvavoErrorKind;

bool in_unit_interval(float x) { return std::isfinite(x) && x >= 0.0f && x <= 1.0f; }

void apply_boundary_rule(std::uint32_t& a, std::uint32_t b) {
  a = vbr_pair_first_frame(a, b, vbr_pair_linear());
}

VuvavoResult<void> sample_pair_into(const VuvavoPartChannels& part, std::uint32_t a,
                                    std::uint32_t b, float factor, VbrBlockCache& cache,
                                    std::vector<VuvavoSqt>& first, std::vector<VuvavoSqt>& second) {
  if (!in_unit_interval(factor)) return vuvavo_err(K::kInvalidVbrBlend, factor);
  apply_boundary_rule(a, b);
  TARVO2_TRY(decode_vbr_frame_block_into(part, a, cache, first));
  TARVO2_TRY(decode_vbr_frame_block_into(part, b, cache, second));
  if (first.size() != second.size()) {
    return vuvavo_err(K::kVbrInterpolatedFrameSizeMismatch, first.size(), second.size());
  }
  for (std::size_t i = 0; i < first.size(); ++i) {
    first[i] = TARVO2_TRY(blend_sqt(first[i], second[i], factor));
  }
  return base::Ok();
}

VuvavoResult<void> sample_clip_frames_into(const VuvavoClip& clip, const VuvavoHierarchy& hierarchy,
                                           std::uint32_t f0, std::uint32_t f1, float fraction,
                                           VbrClipScratch& scratch, std::vector<VuvavoSqt>& out) {
  if (clip.parts.size() != hierarchy.parts.size()) {
    return vuvavo_err(K::kClipHierarchyPartCountMismatch, clip.parts.size(),
                      hierarchy.parts.size());
  }
  const std::size_t bones = hierarchy.bone_count();
  out.assign(bones, VuvavoSqt{});
  if (scratch.caches.size() < clip.parts.size()) scratch.caches.resize(clip.parts.size());
  for (std::size_t i = 0; i < clip.parts.size(); ++i) {
    VbrBlockCache& cache = scratch.caches[i];
    cache.clear();
    TARVO2_TRY(sample_pair_into(clip.parts[i].channels, f0, f1, fraction, cache, scratch.first,
                                scratch.second));
    const std::uint64_t k = scratch.first.size();
    const VuvavoHierarchyPart& h = hierarchy.parts[i];
    if (k != h.bones) return vuvavo_err(K::kClipHierarchyPartMismatch, i, k, h.bones);
    const std::uint64_t o = h.first_bone;
    if (o + k > bones) return vuvavo_err(K::kClipPartOutsideHierarchy, i, o, k, bones);
    std::copy(scratch.first.begin(), scratch.first.end(),
              out.begin() + static_cast<std::ptrdiff_t>(o));
  }
  return base::Ok();
}

}  // namespace

bool vbr_pair_linear() {
  static base::OnceCell<bool> cell;
  return cell.get_or_init([] {
    const auto value = base::env_raw("TARVO2_DIAGNOSTIC_VBR_PAIR");
    return value.has_value() && *value == "linear";
  });
}

std::uint32_t vbr_pair_first_frame(std::uint32_t a, std::uint32_t b, bool linear) {
  return (a ^ b) >= 8 && !linear && (a % 8 == 7 || b % 8 == 0) ? b : a;
}

VuvavoResult<std::vector<VuvavoSqt>> decode_vbr_frame(const VuvavoPartChannels& part,
                                                      std::uint32_t frame) {
  VbrBlockCache cache;
  return decode_vbr_frame_block(part, frame, cache);
}

VuvavoResult<std::pair<std::vector<VuvavoSqt>, std::vector<VuvavoSqt>>> decode_vbr_frame_pair(
    const VuvavoPartChannels& part, std::uint32_t a, std::uint32_t b) {
  apply_boundary_rule(a, b);
  VbrBlockCache cache;
  auto first = TARVO2_TRY(decode_vbr_frame_block(part, a, cache));
  auto second = TARVO2_TRY(decode_vbr_frame_block(part, b, cache));
  return std::make_pair(std::move(first), std::move(second));
}

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_part_pair(const VuvavoPartChannels& part,
                                                          std::uint32_t a, std::uint32_t b,
                                                          float factor) {
  VbrBlockCache cache;
  std::vector<VuvavoSqt> first;
  std::vector<VuvavoSqt> second;
  TARVO2_TRY(sample_pair_into(part, a, b, factor, cache, first, second));
  return first;
}

VuvavoResult<VuvavoSqt> blend_sqt(const VuvavoSqt& p, const VuvavoSqt& q, float x) {
  const auto& P = p.rotation;
  std::array<float, 4> Q = q.rotation;
  const float d = P[3] * Q[3] + (P[2] * Q[2] + (P[1] * Q[1] + P[0] * Q[0]));
  if (d < 0.0f) {
    for (float& c : Q) c = -c;
  }
  std::array<float, 4> R{};
  for (std::size_t i = 0; i < 4; ++i) R[i] = P[i] + x * (Q[i] - P[i]);
  const float l = ((R[0] * R[0] + R[1] * R[1]) + R[2] * R[2]) + R[3] * R[3];
  if (!std::isnormal(l) || l < 0.0f) return vuvavo_err(K::kZeroLengthVbrQuaternion);
  const float inverse = 1.0f / std::sqrt(l);
  VuvavoSqt out;
  for (std::size_t i = 0; i < 4; ++i) {
    out.rotation[i] = R[i] * inverse;
    out.scale[i] = p.scale[i] + (q.scale[i] - p.scale[i]) * x;
    out.translation[i] = p.translation[i] + (q.translation[i] - p.translation[i]) * x;
  }
  return out;
}

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_clip_frames(const VuvavoClip& clip,
                                                            const VuvavoHierarchy& hierarchy,
                                                            std::uint32_t frame0,
                                                            std::uint32_t frame1, float fraction) {
  VbrClipScratch scratch;
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(sample_clip_frames_into(clip, hierarchy, frame0, frame1, fraction, scratch, out));
  return out;
}

VuvavoResult<void> sample_vbr_clip_normalized_into(const VuvavoClip& clip,
                                                   const VuvavoHierarchy& hierarchy, float time,
                                                   VbrClipScratch& scratch,
                                                   std::vector<VuvavoSqt>& out) {
  if (!in_unit_interval(time)) return vuvavo_err(K::kInvalidNormalizedAnimationTime, time);
  if (clip.parts.empty()) return vuvavo_err(K::kNotVbrCompression);
  for (const VuvavoClipPart& part : clip.parts) {
    if (!std::holds_alternative<VbrCompressionHeader>(part.channels.compression)) {
      return vuvavo_err(K::kNotVbrCompression);
    }
  }
  const auto frames_of = [](const VuvavoClipPart& part) {
    return std::get<VbrCompressionHeader>(part.channels.compression).frame_count;
  };
  const std::uint32_t frames = frames_of(clip.parts.front());
  for (const VuvavoClipPart& part : clip.parts) {
    if (frames_of(part) != frames || frames == 0) {
      return vuvavo_err(K::kClipPartFrameCountMismatch, clip.name);
    }
  }
  const std::uint32_t last = frames - 1;
  const float position = time * static_cast<float>(last);
  // Frame counts fit in 16 bits, so every frame number is exact as a float.
  auto f0 = static_cast<std::uint32_t>(std::floor(position));
  if (f0 > last) f0 = last;
  const std::uint32_t f1 = f0 + 1 < last ? f0 + 1 : last;
  const float fraction = position - static_cast<float>(f0);
  return sample_clip_frames_into(clip, hierarchy, f0, f1, fraction, scratch, out);
}

VuvavoResult<std::vector<VuvavoSqt>> sample_vbr_clip_normalized(const VuvavoClip& clip,
                                                                const VuvavoHierarchy& hierarchy,
                                                                float time) {
  VbrClipScratch scratch;
  std::vector<VuvavoSqt> out;
  TARVO2_TRY(sample_vbr_clip_normalized_into(clip, hierarchy, time, scratch, out));
  return out;
}

std::optional<std::vector<VuvavoSqt>> constant_vbr_pose(const VuvavoPosePart& pose_part) {
  const VuvavoPartChannels& part = pose_part.channels;
  const auto* header = std::get_if<VbrCompressionHeader>(&part.compression);
  if (header == nullptr || !part.prelude) return std::nullopt;
  const auto& channels = header->channels;
  if (channels.size() != 3 || channels[0].components != 3 || channels[1].components != 4 ||
      channels[2].components != 3) {
    return std::nullopt;
  }
  const std::size_t bones = part.bone_count();
  for (const auto& c : channels) {
    if (c.animated_count != 0 || c.constant_count != bones) return std::nullopt;
  }
  const VbrPrelude& prelude = *part.prelude;
  if (prelude.constant_map.size() != 3 * bones) return std::nullopt;
  for (const std::uint8_t entry : prelude.constant_map) {
    if (entry == 0) return std::nullopt;
  }
  const auto& v = prelude.constant_values;
  std::vector<VuvavoSqt> out(bones);
  for (std::size_t j = 0; j < bones; ++j) {
    out[j].scale = {v[0][3 * j], v[0][3 * j + 1], v[0][3 * j + 2], 1.0f};
    out[j].rotation = {v[1][4 * j], v[1][4 * j + 1], v[1][4 * j + 2], v[1][4 * j + 3]};
    out[j].translation = {v[2][3 * j], v[2][3 * j + 1], v[2][3 * j + 2], 1.0f};
  }
  return out;
}

}  // namespace tarvo2::formats::vuvavo
