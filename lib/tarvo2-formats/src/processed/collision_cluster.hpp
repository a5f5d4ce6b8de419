#pragma once

// A view of one collision cluster: a 16-byte header (16-bit unit data size at
// byte 2, 16-bit vertex count at byte 4), the vertex records of 16 bytes, then
// the unit data that the cluster's units address by offset.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "lib/tarvo2-base/src/result.hpp"
#include "lib/tarvo2-formats/src/processed/processed_data_error.hpp"

namespace tarvo2::formats::processed {

struct CollisionClusterError {
  using Truncated = ProcessedDataError::Truncated;
  struct UnitOffset {
    std::uint32_t cluster_index;
    std::uint64_t offset;
    bool operator==(const UnitOffset&) const = default;
  };
  using Variant = std::variant<Truncated, UnitOffset>;
  Variant value;

  std::string debug_form() const;
  bool operator==(const CollisionClusterError&) const = default;
};

struct CollisionClusterView {
  std::span<const std::uint8_t> bytes;
  std::uint32_t cluster_index = 0;
  std::uint16_t unit_data_size = 0;
  std::uint16_t vertex_count = 0;
};

inline constexpr std::size_t kCollisionClusterHeaderSize = 16;
inline constexpr std::size_t kCollisionVertexSize = 16;

// Reads the header fields of a cluster's bytes.
base::Result<CollisionClusterView, CollisionClusterError> collision_cluster_view(
    std::span<const std::uint8_t> bytes, std::uint32_t cluster_index);

// The unit bytes from `unit_offset` to the end of the unit data (cut at the
// end of the cluster).
base::Result<std::span<const std::uint8_t>, CollisionClusterError> collision_cluster_unit_data(
    const CollisionClusterView& cluster, std::uint64_t unit_offset);

}  // namespace tarvo2::formats::processed