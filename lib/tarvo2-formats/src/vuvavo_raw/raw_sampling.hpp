#pragma once

// Sampling the uncompressed (RAW) parts of Vuvavo clips and poses. A RAW
// part's data is whole frames back to back; within a frame each bone stores,
// in order and only where its mask bit is set, a scale (three floats), a
// rotation (four floats, or one packed word) and a translation (three
// floats), all big-endian.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/tarvo2-formats/src/vuvavo/vuvavo_database.hpp"

namespace tarvo2::formats::vuvavo_raw {

using vuvavo::VuvavoError;
using vuvavo::VuvavoSqt;

struct VuvavoRawSampleError {
  struct Format {
    VuvavoError error;
    bool operator==(const Format&) const = default;
  };
  struct UnsupportedSelectors {
    bool operator==(const UnsupportedSelectors&) const = default;
  };
  struct BoneCount {
    std::uint64_t part = 0;
    std::uint64_t header = 0;
    bool operator==(const BoneCount&) const = default;
  };
  struct MaskOutsideBones {
    bool operator==(const MaskOutsideBones&) const = default;
  };
  struct Stride {
    std::uint64_t declared = 0;
    std::uint64_t channels = 0;
    bool operator==(const Stride&) const = default;
  };
  struct PayloadFrames {
    std::uint64_t bytes = 0;
    std::uint64_t stride = 0;
    bool operator==(const PayloadFrames&) const = default;
  };
  struct Frame {
    std::uint64_t requested = 0;
    std::uint64_t count = 0;
    bool operator==(const Frame&) const = default;
  };
  struct PartFrameCount {
    float clip = 0;
    std::uint64_t part = 0;
    bool operator==(const PartFrameCount&) const = default;
  };
  struct UnsupportedHierarchyCoverage {
    bool operator==(const UnsupportedHierarchyCoverage&) const = default;
  };
  struct UnsupportedDeltaChannels {
    bool operator==(const UnsupportedDeltaChannels&) const = default;
  };
  using Variant =
      std::variant<Format, UnsupportedSelectors, BoneCount, MaskOutsideBones, Stride, PayloadFrames,
                   Frame, PartFrameCount, UnsupportedHierarchyCoverage, UnsupportedDeltaChannels>;
  Variant value;

  // "Format(Truncated { offset: 8, size: 4 })", "Stride { declared: 12, channels: 24 }".
  std::string debug_form() const;
  bool operator==(const VuvavoRawSampleError&) const = default;
};

void PrintTo(const VuvavoRawSampleError& error, std::ostream* os);

template <typename T>
using RawSampleResult = base::Result<T, VuvavoRawSampleError>;

// One frame starting at `start`; one transform per bone, identity where a
// mask bit is clear.
vuvavo::VuvavoResult<std::vector<VuvavoSqt>> decode_raw_sqt_frame(
    std::span<const std::uint8_t> data, std::size_t start, std::uint32_t bones,
    std::uint32_t scale_mask, std::uint32_t rotation_mask, std::uint32_t translation_mask,
    bool packed_rotation);

// The quaternion of a packed rotation word: bits 0-10 the sine of the half
// angle in 2047ths, bits 11-20 the latitude and 21-31 the longitude of the
// axis.
std::array<float, 4> unpack_rotation_word(std::uint32_t word);

RawSampleResult<std::vector<VuvavoSqt>> sample_raw_part_frame(const vuvavo::VuvavoClipPart& part,
                                                              std::uint64_t frame);

RawSampleResult<std::vector<VuvavoSqt>> decode_raw_animation_clip(
    const vuvavo::VuvavoClip& clip, const vuvavo::VuvavoHierarchy& hierarchy, std::uint64_t frame);

// The same into `out` (hierarchy-sized), reusing `part_scratch` for each
// part's frame, so that repeated samples allocate nothing.
RawSampleResult<void> decode_raw_animation_clip_into(const vuvavo::VuvavoClip& clip,
                                                     const vuvavo::VuvavoHierarchy& hierarchy,
                                                     std::uint64_t frame,
                                                     std::vector<VuvavoSqt>& part_scratch,
                                                     std::vector<VuvavoSqt>& out);

vuvavo::VuvavoResult<std::vector<VuvavoSqt>> decode_raw_pose_part(
    const vuvavo::VuvavoPosePart& part);

vuvavo::VuvavoResult<std::vector<VuvavoSqt>> sample_vuvavo_pose(
    const vuvavo::VuvavoPose& pose, const vuvavo::VuvavoHierarchy& hierarchy);

}  // namespace tarvo2::formats::vuvavo_raw
