#pragma once

// RawDiscretizeError: the failure of turning an animation clip of the
// RAW_DISCRETIZE compression into per-frame samples. Its display text,
// "RAW_DISCRETIZE: " and the debug form, becomes the failure message of the
// callers that decode such clips.

#include <cstdint>
#include <string>
#include <variant>

namespace tarvo2::formats::clip {

struct RawDiscretizeError {
  // The clip file reader's error, carried in its own debug form.
  struct Format {
    std::string clip_error;
    bool operator==(const Format&) const = default;
  };
  struct UnsupportedSelectors {
    bool operator==(const UnsupportedSelectors&) const = default;
  };
  struct BoneCount {
    std::uint64_t part;
    std::uint64_t header;
    bool operator==(const BoneCount&) const = default;
  };
  struct MaskOutsideBones {
    bool operator==(const MaskOutsideBones&) const = default;
  };
  struct Stride {
    std::uint64_t declared;
    std::uint64_t channels;
    bool operator==(const Stride&) const = default;
  };
  struct PayloadFrames {
    std::uint64_t bytes;
    std::uint64_t stride;
    bool operator==(const PayloadFrames&) const = default;
  };
  struct Frame {
    std::uint64_t requested;
    std::uint64_t count;
    bool operator==(const Frame&) const = default;
  };
  struct PartFrameCount {
    std::uint32_t clip;
    std::uint64_t part;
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

  std::string debug_form() const;
  // "RAW_DISCRETIZE: " followed by the debug form.
  std::string message() const;
  bool operator==(const RawDiscretizeError&) const = default;
};

}  // namespace tarvo2::formats::clip