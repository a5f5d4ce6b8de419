#pragma once

// VuvavoError: the one failure of the animation-database readers, of clip
// sampling and of controller evaluation. Each kind carries its fields in
// declaration order; the error displays as "invalid Vuvavo database: "
// followed by the kind's debug form, for example
//   invalid Vuvavo database: Truncated { offset: 48, size: 4 }

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "lib/tarvo2-base/src/result.hpp"

namespace tarvo2::formats::vuvavo {

// The kinds in declaration order; the order is also each kind's number.
enum class VuvavoErrorKind : std::uint8_t {
  kTruncated,
  kIntegerOverflow,
  kUnexpectedFileHeaderType,
  kFileSizeMismatch,
  kNonzeroTrailingBytes,
  kInvalidRecordSize,
  kRecordOutsideFile,
  kMissingHierarchy,
  kDuplicateHierarchy,
  kUnexpectedControllerType,
  kInvalidBlendSpaceElementSize,
  kInvalidAttributeSize,
  kControllerNotFound,
  kControllerBranchOutsideChildren,
  kControllerTerminalIsNotClip,
  kControllerCycle,
  kControllerIsNotPhaseBlend,
  kMissingPhaseBlendAttribute,
  kNoExactPhaseBlendCoordinate,
  kInvalidNormalizedAnimationTime,
  kInvalidAnimationTimeTransition,
  kInvalidPhaseBlendCullThreshold,
  kRuntimeAttributeTypeMismatch,
  kClipPartFrameCountMismatch,
  kPhaseBlendNeedsTwoChildren,
  kClipScalarAttributeNotFound,
  kPhaseBlendPoseSizeMismatch,
  kHierarchyOutsideRecord,
  kPosePartOffsetsOverlapTable,
  kPosePartOffsetsNotIncreasing,
  kPosePartOutsideRecord,
  kInvalidAnimationPartLayout,
  kUnexpectedRawCompressionHeaderSize,
  kNotRawDiscretizeCompression,
  kUnsupportedRawPoseLayout,
  kRawPoseDataSizeMismatch,
  kRawPosePartOutsideHierarchy,
  kVbrConstantPaletteIndexOutsidePalette,
  kVbrConstantMapLengthMismatch,
  kVbrFrameBlockIndexOutsideTable,
  kVbrSignificanceBitCountMismatch,
  kVbrCoefficientWidthTableMisaligned,
  kVbrCoefficientPayloadSizeMismatch,
  kNotVbrCompression,
  kMissingVbrPrelude,
  kVbrFrameOutsideAnimation,
  kVbrSqtChannelLayout,
  kVbrSqtBoneCountMismatch,
  kVbrCoefficientRowCountMismatch,
  kVbrSqtChannelDataTruncated,
  kInvalidVbrBlend,
  kVbrInterpolatedFrameSizeMismatch,
  kZeroLengthVbrQuaternion,
  kInvalidClipTiming,
  kInvalidClipPartOffsets,
  kInvalidClipPartLayout,
  kClipHierarchyPartCountMismatch,
  kClipHierarchyPartMismatch,
  kClipPartOutsideHierarchy,
  kPoseHierarchyPartCountMismatch,
  kPoseHierarchyPartMismatch,
  kPoseChannelMaskOutsidePart,
  kPoseRawHeaderMismatch,
  kPoseMaskBoneCountUnsupported,
  kFastStringTooLong,
  kInvalidFastStringCharacter,
  kInvalidFastStringWord,
  kNonCanonicalFastString,
};

inline constexpr std::size_t kVuvavoErrorKindCount = 68;

// One field value: a count, offset or word; a 32-bit float (times, timing);
// a name; or a list of numbers (packed words, component counts, masks).
using VuvavoErrorValue =
    std::variant<std::uint64_t, float, std::string, std::vector<std::uint64_t>>;

struct VuvavoError {
  VuvavoErrorKind kind = VuvavoErrorKind::kTruncated;
  std::vector<VuvavoErrorValue> fields;

  // "Truncated { offset: 48, size: 4 }", "ControllerCycle(\"a\")", "MissingHierarchy".
  std::string debug_form() const;
  // "invalid Vuvavo database: " followed by the debug form.
  std::string message() const;
  bool operator==(const VuvavoError&) const = default;
};

// The kind's name as written in the debug form, and its field count.
const char* vuvavo_error_kind_name(VuvavoErrorKind kind);
std::size_t vuvavo_error_field_count(VuvavoErrorKind kind);

namespace vuvavo_error_detail {
template <typename T>
VuvavoErrorValue to_value(T&& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return std::uint64_t{v ? 1u : 0u};
  } else if constexpr (std::is_integral_v<D>) {
    return static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_same_v<D, float>) {
    return v;
  } else if constexpr (std::is_same_v<D, std::vector<std::uint64_t>>) {
    return std::forward<T>(v);
  } else {
    return std::string(std::forward<T>(v));
  }
}
[[noreturn]] void arity_mismatch(VuvavoErrorKind kind, std::size_t given);
}  // namespace vuvavo_error_detail

// vuvavo_error(VuvavoErrorKind::kTruncated, offset, size); the number of
// fields must be the kind's (a mismatch is a programming error).
template <typename... A>
VuvavoError vuvavo_error(VuvavoErrorKind kind, A&&... fields) {
  if (sizeof...(A) != vuvavo_error_field_count(kind)) {
    vuvavo_error_detail::arity_mismatch(kind, sizeof...(A));
  }
  return VuvavoError{kind, {vuvavo_error_detail::to_value(std::forward<A>(fields))...}};
}

// The failure form: `return vuvavo_err(VuvavoErrorKind::kIntegerOverflow);`
template <typename... A>
base::ErrValue<VuvavoError> vuvavo_err(VuvavoErrorKind kind, A&&... fields) {
  return base::Err(vuvavo_error(kind, std::forward<A>(fields)...));
}

// Test output shows the message (GoogleTest finds this by argument lookup).
void PrintTo(const VuvavoError& error, std::ostream* os);

template <typename T>
using VuvavoResult = base::Result<T, VuvavoError>;

// The debug form of a 32-bit float: shortest text that reads back to the
// same value, with ".0" on whole numbers, "NaN", "inf" and "-inf".
std::string debug_f32(float value);

}  // namespace tarvo2::formats::vuvavo
