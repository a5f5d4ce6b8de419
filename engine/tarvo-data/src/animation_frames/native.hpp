#pragma once

// Whole skeleton frames from the stock clips and reference poses of an
// animation bank: every clip-table entry holds one hierarchy part's channels
// in the variable-bit-rate codec; the frames are assembled part by part, each
// bone covered exactly once and every value finite. The channel decoding
// itself belongs to the engine's animation playback, which implements
// VbrDecoder; this layer only drives it.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/tarvo-data/src/abin/bank.hpp"

namespace tarvo::data::animation_frames {

// Scale, rotation and translation of one bone, as the decoder yields them.
using NativeTransform = std::array<float, 10>;
using NativeFrame = std::vector<NativeTransform>;

// The opened channel data of one clip-table entry.
class VbrChannelData {
 public:
  virtual ~VbrChannelData() = default;
  virtual std::uint32_t frame_count() const = 0;
  virtual std::uint32_t channel_count() const = 0;
  // channel_count() transforms of frame `index` (below frame_count()).
  virtual tarvo2::base::Result<std::vector<NativeTransform>, std::string> decode_frame(
      std::uint32_t index) = 0;
};

class VbrDecoder {
 public:
  virtual ~VbrDecoder() = default;
  virtual tarvo2::base::Result<std::unique_ptr<VbrChannelData>, std::string> open(
      std::span<const std::uint8_t> bank_bytes, const abin::ClipBlock& entry) const = 0;
};

enum class NativeAnimationCodec { kRaw, kVbr, kOther };
NativeAnimationCodec native_codec_of(std::uint32_t tag);
// "Raw", "Vbr" or "Other(7)".
std::string native_codec_name(std::uint32_t tag);

struct NativeClip {
  std::string name;
  std::vector<NativeFrame> frames;
  std::vector<float> weights;  // one per bone
  std::uint64_t record_offset = 0;
  std::array<std::uint32_t, 3> vector1{};  // the first three values of the first vector
  std::array<std::uint32_t, 4> vector2{};
  float timing1 = 0;
  bool channel_words = false;
};

struct NativePose {
  std::string name;
  NativeFrame frame;
  std::uint64_t record_offset = 0;
};

using NativeResult = tarvo2::base::Result<void, std::string>;

tarvo2::base::Result<NativeClip, std::string> decode_native_clip(const abin::AnimationBank& bank,
                                                                 std::uint64_t record_offset,
                                                                 const VbrDecoder& decoder);
tarvo2::base::Result<NativePose, std::string> decode_native_pose(const abin::AnimationBank& bank,
                                                                 std::uint64_t record_offset,
                                                                 const VbrDecoder& decoder);
tarvo2::base::Result<std::vector<NativeFrame>, std::string> decode_native_frames(
    const abin::AnimationBank& bank, const std::vector<abin::ClipBlock>& entries,
    std::uint64_t frame_count, const VbrDecoder& decoder);
NativeResult check_decoded_frame(const NativeFrame& frame, std::size_t bone_count);

}  // namespace tarvo::data::animation_frames
