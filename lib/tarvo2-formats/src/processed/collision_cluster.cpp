#include "lib/tarvo2-formats/src/processed/collision_cluster.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::processed {

std::string CollisionClusterError::debug_form() const {
  if (const auto* e = std::get_if<Truncated>(&value)) return formats::processed::debug_form(*e);
  const auto& e = std::get<UnitOffset>(value);
  return fmt::format("UnitOffset {{ cluster_index: {}, offset: {} }}", e.cluster_index, e.offset);
}

base::Result<CollisionClusterView, CollisionClusterError> collision_cluster_view(
    std::span<const std::uint8_t> bytes, std::uint32_t cluster_index) {
  if (bytes.size() < kCollisionClusterHeaderSize) {
    return base::Err(CollisionClusterError{
        CollisionClusterError::Truncated{0, kCollisionClusterHeaderSize, bytes.size()}});
  }
  return CollisionClusterView{bytes, cluster_index, base::load_u16_be(bytes, 2),
                              base::load_u16_be(bytes, 4)};
}

base::Result<std::span<const std::uint8_t>, CollisionClusterError> collision_cluster_unit_data(
    const CollisionClusterView& cluster, std::uint64_t unit_offset) {
  if (unit_offset > cluster.unit_data_size) {
    return base::Err(CollisionClusterError{
        CollisionClusterError::UnitOffset{cluster.cluster_index, unit_offset}});
  }
  const std::uint64_t units_at =
      kCollisionClusterHeaderSize + kCollisionVertexSize * std::uint64_t{cluster.vertex_count};
  const std::uint64_t start = units_at + unit_offset;
  const std::uint64_t length = cluster.bytes.size();
  if (start > length) {
    return base::Err(CollisionClusterError{CollisionClusterError::Truncated{start, start, length}});
  }
  const std::uint64_t end = std::min(length, units_at + cluster.unit_data_size);
  return cluster.bytes.subspan(start, end - start);
}

}  // namespace tarvo2::formats::processed