#include "lib/tarvo2-formats/src/vuvavo/vuvavo_error.hpp"

#include <array>
#include <cmath>
#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/debug_format.hpp"
#include "lib/tarvo2-base/src/panic.hpp"

namespace tarvo2::formats::vuvavo {

namespace {

// A kind's name and its named fields; a single unnamed field is written as
// one empty name and shown in parentheses.
struct KindSchema {
  const char* name;
  std::array<const char*, 6> fields;
  std::size_t count;
};

constexpr KindSchema kSchemas[kVuvavoErrorKindCount] = {
    {"Truncated", {"offset", "size"}, 2},
    {"IntegerOverflow", {}, 0},
    {"UnexpectedFileHeaderType", {""}, 1},
    {"FileSizeMismatch", {"declared", "actual"}, 2},
    {"NonzeroTrailingBytes", {"declared", "actual"}, 2},
    {"InvalidRecordSize", {"offset", "size"}, 2},
    {"RecordOutsideFile", {"offset", "end", "file_size"}, 3},
    {"MissingHierarchy", {}, 0},
    {"DuplicateHierarchy", {}, 0},
    {"UnexpectedControllerType", {""}, 1},
    {"InvalidBlendSpaceElementSize", {""}, 1},
    {"InvalidAttributeSize", {""}, 1},
    {"ControllerNotFound", {""}, 1},
    {"ControllerBranchOutsideChildren", {"controller", "branch", "children"}, 3},
    {"ControllerTerminalIsNotClip", {""}, 1},
    {"ControllerCycle", {""}, 1},
    {"ControllerIsNotPhaseBlend", {""}, 1},
    {"MissingPhaseBlendAttribute", {"controller", "attribute"}, 2},
    {"NoExactPhaseBlendCoordinate", {"controller", "attribute", "value"}, 3},
    {"InvalidNormalizedAnimationTime", {""}, 1},
    {"InvalidAnimationTimeTransition", {"previous", "current"}, 2},
    {"InvalidPhaseBlendCullThreshold", {""}, 1},
    {"RuntimeAttributeTypeMismatch", {""}, 1},
    {"ClipPartFrameCountMismatch", {"clip"}, 1},
    {"PhaseBlendNeedsTwoChildren", {"controller", "children"}, 2},
    {"ClipScalarAttributeNotFound", {"clip", "attribute"}, 2},
    {"PhaseBlendPoseSizeMismatch", {"lower", "upper"}, 2},
    {"HierarchyOutsideRecord", {"expected", "actual"}, 2},
    {"PosePartOffsetsOverlapTable", {}, 0},
    {"PosePartOffsetsNotIncreasing", {}, 0},
    {"PosePartOutsideRecord", {"index", "start", "end", "record_size"}, 4},
    {"InvalidAnimationPartLayout",
     {"index", "start", "end", "compression_start", "data_start", "data_end"},
     6},
    {"UnexpectedRawCompressionHeaderSize", {""}, 1},
    {"NotRawDiscretizeCompression", {}, 0},
    {"UnsupportedRawPoseLayout", {"channel_masks", "format_flags"}, 2},
    {"RawPoseDataSizeMismatch", {"expected", "actual"}, 2},
    {"RawPosePartOutsideHierarchy", {"offset", "bones", "hierarchy_bones"}, 3},
    {"VbrConstantPaletteIndexOutsidePalette", {"index", "palette_size"}, 2},
    {"VbrConstantMapLengthMismatch", {"expected", "actual"}, 2},
    {"VbrFrameBlockIndexOutsideTable", {"index", "block_count"}, 2},
    {"VbrSignificanceBitCountMismatch", {"expected", "actual"}, 2},
    {"VbrCoefficientWidthTableMisaligned", {""}, 1},
    {"VbrCoefficientPayloadSizeMismatch", {"expected", "actual"}, 2},
    {"NotVbrCompression", {}, 0},
    {"MissingVbrPrelude", {}, 0},
    {"VbrFrameOutsideAnimation", {"frame", "frame_count"}, 2},
    {"VbrSqtChannelLayout", {""}, 1},
    {"VbrSqtBoneCountMismatch", {"channel", "expected", "actual"}, 3},
    {"VbrCoefficientRowCountMismatch", {"expected", "actual"}, 2},
    {"VbrSqtChannelDataTruncated", {""}, 1},
    {"InvalidVbrBlend", {""}, 1},
    {"VbrInterpolatedFrameSizeMismatch", {"frame0", "frame1"}, 2},
    {"ZeroLengthVbrQuaternion", {}, 0},
    {"InvalidClipTiming", {"record_offset", "frames_per_second", "frame_count", "base_speed"}, 4},
    {"InvalidClipPartOffsets", {"record_offset"}, 1},
    {"InvalidClipPartLayout", {"record_offset", "index"}, 2},
    {"ClipHierarchyPartCountMismatch", {"clip", "hierarchy"}, 2},
    {"ClipHierarchyPartMismatch", {"index", "clip_bones", "hierarchy_bones"}, 3},
    {"ClipPartOutsideHierarchy", {"index", "offset", "bones", "hierarchy_bones"}, 4},
    {"PoseHierarchyPartCountMismatch", {"pose", "hierarchy"}, 2},
    {"PoseHierarchyPartMismatch", {"index", "pose_index", "pose_bones", "hierarchy_bones"}, 4},
    {"PoseChannelMaskOutsidePart", {"index"}, 1},
    {"PoseRawHeaderMismatch", {"index"}, 1},
    {"PoseMaskBoneCountUnsupported", {"index", "bones"}, 2},
    {"FastStringTooLong", {"length", "capacity"}, 2},
    {"InvalidFastStringCharacter", {""}, 1},
    {"InvalidFastStringWord", {""}, 1},
    {"NonCanonicalFastString", {""}, 1},
};

const KindSchema& schema(VuvavoErrorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kVuvavoErrorKindCount) base::panic("VuvavoErrorKind out of range");
  return kSchemas[index];
}

std::string debug_value(const VuvavoErrorValue& value) {
  if (const auto* n = std::get_if<std::uint64_t>(&value)) return fmt::format("{}", *n);
  if (const auto* f = std::get_if<float>(&value)) return debug_f32(*f);
  if (const auto* s = std::get_if<std::string>(&value)) return base::debug(*s);
  const auto& list = std::get<std::vector<std::uint64_t>>(value);
  return fmt::format("[{}]", fmt::join(list, ", "));
}

}  // namespace

const char* vuvavo_error_kind_name(VuvavoErrorKind kind) { return schema(kind).name; }

std::size_t vuvavo_error_field_count(VuvavoErrorKind kind) { return schema(kind).count; }

namespace vuvavo_error_detail {
void arity_mismatch(VuvavoErrorKind kind, std::size_t given) {
  base::panic(fmt::format("VuvavoError {} takes {} fields, given {}", vuvavo_error_kind_name(kind),
                          vuvavo_error_field_count(kind), given));
}
}  // namespace vuvavo_error_detail

std::string VuvavoError::debug_form() const {
  const KindSchema& s = schema(kind);
  std::string out = s.name;
  if (s.count == 0 || fields.empty()) return out;
  if (s.count == 1 && std::string_view(s.fields[0]).empty()) {
    return out + "(" + debug_value(fields[0]) + ")";
  }
  out += " { ";
  for (std::size_t i = 0; i < fields.size() && i < s.count; ++i) {
    if (i > 0) out += ", ";
    out += s.fields[i];
    out += ": ";
    out += debug_value(fields[i]);
  }
  return out + " }";
}

std::string VuvavoError::message() const { return "invalid Vuvavo database: " + debug_form(); }

void PrintTo(const VuvavoError& error, std::ostream* os) { *os << error.message(); }

std::string debug_f32(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string text = fmt::format("{}", value);
  const auto e = text.find('e');
  if (e != std::string::npos) {
    // fmt writes 1e-07 and 1e+20 where the debug form has 1e-7 and 1e20.
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace tarvo2::formats::vuvavo
