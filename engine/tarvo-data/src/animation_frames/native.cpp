#include "engine/tarvo-data/src/animation_frames/native.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tarvo::data::animation_frames {

using tarvo2::base::Err;
using tarvo2::base::Ok;
using tarvo2::base::Result;

namespace {

// The codec's frame counts are 16-bit; a clip frame count that no part can
// vouch for (a hierarchy without parts) is held to the same bound so that
// the frames are never allocated from an unchecked number.
constexpr std::uint64_t kMaxUnvouchedFrames = 0xFFFF;
// Parts may share their channel data, so a small file can describe frames x
// bones far beyond any stock clip; decoding stops short of that allocation.
constexpr std::uint64_t kMaxDecodedTransforms = std::uint64_t{1} << 24;

Result<void, std::string> require_vbr(std::uint32_t codec) {
  if (native_codec_of(codec) != NativeAnimationCodec::kVbr) {
    return Err("Unsupported native animation codec " + native_codec_name(codec));
  }
  return Ok{};
}

}  // namespace

NativeAnimationCodec native_codec_of(std::uint32_t tag) {
  if (tag == abin::kCodecRaw) return NativeAnimationCodec::kRaw;
  if (tag == abin::kCodecVbr) return NativeAnimationCodec::kVbr;
  return NativeAnimationCodec::kOther;
}

std::string native_codec_name(std::uint32_t tag) {
  switch (native_codec_of(tag)) {
    case NativeAnimationCodec::kRaw:
      return "Raw";
    case NativeAnimationCodec::kVbr:
      return "Vbr";
    case NativeAnimationCodec::kOther:
      break;
  }
  return fmt::format("Other({})", tag);
}

Result<std::vector<NativeFrame>, std::string> decode_native_frames(
    const abin::AnimationBank& bank, const std::vector<abin::ClipBlock>& entries, std::uint64_t n,
    const VbrDecoder& decoder) {
  const abin::BankHierarchy* hierarchy = bank_hierarchy(bank);
  if (!hierarchy) return Err(std::string("Missing stock hierarchy"));
  const std::size_t b = hierarchy->bone_count;
  const std::size_t p = hierarchy->parts.size();
  if (entries.size() != p) return Err(std::string("Animation part count differs from hierarchy"));
  // Allocated once the first part has confirmed the frame count.
  std::vector<NativeFrame> frames;
  std::vector<bool> covered(b, false);
  for (std::size_t j = 0; j < p; ++j) {
    const abin::BankHierarchyPart& part = hierarchy->parts[j];
    if (entries[j].presence == abin::ClipPresence::kAbsent) {
      return Err(std::string("Required stock animation part is absent"));
    }
    auto opened = decoder.open(abin::bank_bytes(bank), entries[j]);
    if (!opened) return Err(std::move(opened).error());
    VbrChannelData& data = **opened;
    if (data.frame_count() != n || data.channel_count() != part.channel_count) {
      return Err(part.name + ": codec frame/channel count disagrees with bank header");
    }
    if (part.first_bone < 0) return Err(std::string("Negative animation part offset"));
    const auto f = static_cast<std::size_t>(part.first_bone);
    const std::size_t c = part.channel_count;
    bool overlaps = f + c > b;
    for (std::size_t bone = f; !overlaps && bone < f + c; ++bone) overlaps = covered[bone];
    if (overlaps) return Err(std::string("Overlapping animation parts"));
    for (std::size_t bone = f; bone < f + c; ++bone) covered[bone] = true;
    if (frames.empty()) {
      if (n * b > kMaxDecodedTransforms) {
        return Err(std::string("Decoded animation exceeds the frame budget"));
      }
      frames.assign(static_cast<std::size_t>(n), NativeFrame(b, NativeTransform{}));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      auto decoded = data.decode_frame(static_cast<std::uint32_t>(i));
      if (!decoded) return Err(std::move(decoded).error());
      if (decoded->size() != c) {
        return Err(part.name + ": codec frame/channel count disagrees with bank header");
      }
      for (std::size_t k = 0; k < c; ++k) frames[i][f + k] = (*decoded)[k];
    }
  }
  for (bool bone : covered) {
    if (!bone) return Err(std::string("Incomplete animation hierarchy channels"));
  }
  if (frames.empty()) {
    // No part: only a skeleton without bones gets here.
    if (n > kMaxUnvouchedFrames) return Err(std::string("Incomplete animation hierarchy channels"));
    frames.assign(static_cast<std::size_t>(n), NativeFrame(b, NativeTransform{}));
  }
  for (const NativeFrame& frame : frames) TARVO2_TRY(check_decoded_frame(frame, b));
  return frames;
}

NativeResult check_decoded_frame(const NativeFrame& frame, std::size_t bone_count) {
  bool valid = frame.size() == bone_count;
  for (const NativeTransform& transform : frame) {
    for (float v : transform) valid = valid && std::isfinite(v);
  }
  if (!valid) return Err(std::string("Decoded stock frame is incomplete or nonfinite"));
  return Ok{};
}

Result<NativeClip, std::string> decode_native_clip(const abin::AnimationBank& bank,
                                                   std::uint64_t record_offset,
                                                   const VbrDecoder& decoder) {
  const abin::BankRecord* record = bank.record_at(record_offset);
  if (!record) return Err(std::string("Missing clip source record"));
  const abin::BankClip* clip = record->clip();
  if (!clip) return Err(std::string("Source record is not a clip"));
  TARVO2_TRY(require_vbr(record->codec));
  const float x = clip->frame_count;
  if (!std::isfinite(x) || x < 1 || std::trunc(x) != x) {
    return Err(record->name + ": invalid frame count");
  }
  // Saturates: a count past the codec's range fails the per-part check.
  const std::uint64_t n =
      x >= 18446744073709551616.0f ? ~std::uint64_t{0} : static_cast<std::uint64_t>(x);
  auto frames = decode_native_frames(bank, clip->blocks, n, decoder);
  if (!frames) return Err(record->name + ": " + frames.error());
  const abin::BankHierarchy* hierarchy = bank_hierarchy(bank);
  if (!hierarchy) return Err(std::string("No bank hierarchy"));

  NativeClip out;
  out.name = record->name;
  out.frames = std::move(frames).value();
  out.weights.assign(hierarchy->bone_count, 1.0f);
  out.record_offset = record_offset;
  out.vector1 = {clip->vector1[0], clip->vector1[1], clip->vector1[2]};
  out.vector2 = clip->vector2;
  out.timing1 = clip->timing1;
  out.channel_words = clip->has_channel_words();
  if (out.channel_words) {
    const abin::AbinReader file = bank.reader();
    const std::size_t parts = std::min(clip->blocks.size(), hierarchy->parts.size());
    for (std::size_t j = 0; j < parts; ++j) {
      const abin::ClipBlock& entry = clip->blocks[j];
      if (entry.presence == abin::ClipPresence::kAbsent) {
        return Err(std::string("Channel animation part is absent"));
      }
      if (entry.presence != abin::ClipPresence::kPresentWithChannels) {
        return Err(std::string("Channel animation weights are absent"));
      }
      const abin::BankHierarchyPart& part = hierarchy->parts[j];
      for (std::uint32_t k = 0; k < part.channel_count; ++k) {
        auto weight = abin::read_f32(file, entry.channel_words.start + 4 * std::uint64_t{k});
        if (!weight) return Err(weight.error().display());
        if (!std::isfinite(*weight)) return Err(std::string("Nonfinite channel weight"));
        out.weights[static_cast<std::size_t>(part.first_bone) + k] = *weight;
      }
    }
  }
  return out;
}

Result<NativePose, std::string> decode_native_pose(const abin::AnimationBank& bank,
                                                   std::uint64_t record_offset,
                                                   const VbrDecoder& decoder) {
  const abin::BankRecord* record = bank.record_at(record_offset);
  if (!record) return Err(std::string("Missing pose source record"));
  const abin::BankPose* pose = record->pose();
  if (!pose) return Err(std::string("Source record is not a pose"));
  TARVO2_TRY(require_vbr(record->codec));
  auto frames = decode_native_frames(bank, pose->blocks, 1, decoder);
  if (!frames) return Err(record->name + ": " + frames.error());
  return NativePose{record->name, std::move(frames->front()), record_offset};
}

}  // namespace tarvo::data::animation_frames
