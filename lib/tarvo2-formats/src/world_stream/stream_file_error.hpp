#pragma once

// StreamTableError: the failure of reading the tag-checked sections of the
// world stream ("SFIL" data file headers, "ATOC" tables of contents, "CMAP"
// name maps, "CSPA" bounds sections) and the asset records of a stream
// payload. Its text is "invalid Tarvo 2 stream table: " and the debug form.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace tarvo2::formats::world_stream {

struct StreamTableError {
  struct Truncated {
    bool operator==(const Truncated&) const = default;
  };
  struct WrongMagic {
    std::array<std::uint8_t, 4> expected;
    std::array<std::uint8_t, 4> actual;
    bool operator==(const WrongMagic&) const = default;
  };
  struct IntegerOverflow {
    bool operator==(const IntegerOverflow&) const = default;
  };
  struct TableOutsideFile {
    std::uint64_t required;
    std::uint64_t actual;
    bool operator==(const TableOutsideFile&) const = default;
  };
  struct InvalidFilename {
    std::uint64_t index;
    bool operator==(const InvalidFilename&) const = default;
  };
  struct StreamAssetOutsideFile {
    std::uint64_t index;
    bool operator==(const StreamAssetOutsideFile&) const = default;
  };
  struct ZeroAssetStride {
    std::uint64_t index;
    bool operator==(const ZeroAssetStride&) const = default;
  };
  struct AssetStrideTooLarge {
    std::uint64_t index;
    std::uint32_t stride;
    std::uint32_t maximum;
    bool operator==(const AssetStrideTooLarge&) const = default;
  };
  struct AssetStrideOutsidePayload {
    std::uint64_t index;
    bool operator==(const AssetStrideOutsidePayload&) const = default;
  };
  struct AssetDataOutsideStride {
    std::uint64_t index;
    bool operator==(const AssetDataOutsideStride&) const = default;
  };
  struct AssetParseWindowTooSmall {
    std::uint64_t index;
    std::uint64_t available;
    bool operator==(const AssetParseWindowTooSmall&) const = default;
  };
  struct AssetCountOutsidePayload {
    std::uint64_t count;
    std::uint64_t payload_len;
    bool operator==(const AssetCountOutsidePayload&) const = default;
  };
  struct AssetAllocationFailed {
    std::uint64_t count;
    bool operator==(const AssetAllocationFailed&) const = default;
  };

  using Variant =
      std::variant<Truncated, WrongMagic, IntegerOverflow, TableOutsideFile, InvalidFilename,
                   StreamAssetOutsideFile, ZeroAssetStride, AssetStrideTooLarge,
                   AssetStrideOutsidePayload, AssetDataOutsideStride, AssetParseWindowTooSmall,
                   AssetCountOutsidePayload, AssetAllocationFailed>;
  Variant value;

  // "AssetStrideTooLarge { index: 0, stride: 2621441, maximum: 2621440 }"
  std::string debug_form() const;
  std::string message() const { return "invalid Tarvo 2 stream table: " + debug_form(); }
  bool operator==(const StreamTableError&) const = default;
};

}  // namespace tarvo2::formats::world_stream
