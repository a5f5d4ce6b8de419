#pragma once

// CompressedArenaError: the failure of unpacking a compressed arena, whose
// five resources are stored as separately packed segments behind an 80-byte
// segment table.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tarvo2::formats {

// The failure of reading the segment table itself; it has the shape of the
// packed-entry decompressor's errors ("invalid Tarvo 2 stream table: ").
enum class StreamTableError : std::uint8_t {
  TruncatedHeader,  // fewer than 80 bytes
  TruncatedInput,   // a segment's end overflows
};

std::string debug_form(StreamTableError error);
std::string message(StreamTableError error);

// A failure of the game's packed-entry decompressor, carried as its debug
// form so that this layer does not depend on the decompressor's own types.
struct PackedEntryError {
  std::string debug_form;
  bool operator==(const PackedEntryError&) const = default;
};

struct CompressedArenaError {
  struct Table {
    StreamTableError error;
    bool operator==(const Table&) const = default;
  };
  struct Vlorex {
    PackedEntryError error;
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
  // The message of the inner error of `Table` and `Vlorex`; none otherwise.
  std::optional<std::string> source_message() const;
  bool operator==(const CompressedArenaError&) const = default;
};

}  // namespace tarvo2::formats
