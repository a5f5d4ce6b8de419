#pragma once

// CompressedArenaError: the failure of unpacking a compressed arena, whose
// five resources are stored as separately packed segments behind an 80-byte
// segment table.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "lib/tarvo2-formats/src/vlorex/vlorex.hpp"

namespace tarvo2::formats::arena {

struct CompressedArenaError {
  // The segment table is malformed. It reports in the decompressor's terms:
  // `TruncatedHeader` for a table shorter than 80 bytes, `TruncatedInput` for
  // a segment end that overflows.
  struct Table {
    vlorex::VlorexError error;
    bool operator==(const Table&) const = default;
  };
  // A packed segment failed to unpack.
  struct Vlorex {
    vlorex::VlorexError error;
    bool operator==(const Vlorex&) const = default;
  };
  struct SegmentOutsidePayload {
    std::uint64_t index;
    bool operator==(const SegmentOutsidePayload&) const = default;
  };
  struct SegmentSizeMismatch {
    std::uint64_t index;
    std::uint64_t expected;
    std::uint64_t actual;
    bool operator==(const SegmentSizeMismatch&) const = default;
  };
  struct TrailingData {
    std::uint64_t decoded_end;
    std::uint64_t actual;
    bool operator==(const TrailingData&) const = default;
  };

  using Variant =
      std::variant<Table, Vlorex, SegmentOutsidePayload, SegmentSizeMismatch, TrailingData>;
  Variant value;

  // "Table(TruncatedHeader)", "SegmentOutsidePayload { index: 2 }"
  std::string debug_form() const;
  // "invalid Tarvo 2 compressed arena: " followed by the debug form.
  std::string message() const;
  // The message of the inner error of `Table` ("invalid Tarvo 2 stream
  // table: ...") and `Vlorex` ("invalid Vlorex stream: ..."); none otherwise.
  std::optional<std::string> source_message() const;
  bool operator==(const CompressedArenaError&) const = default;
};

}  // namespace tarvo2::formats::arena