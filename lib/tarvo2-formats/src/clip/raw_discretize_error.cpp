#include "lib/tarvo2-formats/src/clip/raw_discretize_error.hpp"

#include <fmt/format.h>

#include "lib/tarvo2-formats/src/arena/variant_error.hpp"

namespace tarvo2::formats::clip {

std::string RawDiscretizeError::debug_form() const {
  return std::visit(
      arena::Overloaded{
          [](const Format& e) { return "Format(" + e.clip_error + ")"; },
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
            return fmt::format("PartFrameCount {{ clip: {}, part: {} }}", e.clip, e.part);
          },
          [](const UnsupportedHierarchyCoverage&) {
            return std::string("UnsupportedHierarchyCoverage");
          },
          [](const UnsupportedDeltaChannels&) { return std::string("UnsupportedDeltaChannels"); },
      },
      value);
}

std::string RawDiscretizeError::message() const {
  return "RAW_DISCRETIZE: " + debug_form();
}

}  // namespace tarvo2::formats::clip