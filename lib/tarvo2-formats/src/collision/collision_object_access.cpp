#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"

#include <algorithm>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

namespace tarvo2::formats::collision {

namespace {
using E = CollisionObjectError;
}  // namespace

CollisionObjectView collision_object_view(const ClusteredMeshHeader& header, Bytes bytes) {
  return {bytes, header.cluster_data_offset, header.cluster_count,
          header.vertex_compression_granularity};
}

CollisionResult<CollisionCluster> collision_cluster(const CollisionObjectView& view, Bytes bytes,
                                                    std::uint32_t index) {
  if (index >= view.cluster_count) {
    return base::Err(E{E::EncodedClusterOutsideMesh{index, view.cluster_count}});
  }
  const std::uint64_t entry_end = view.cluster_table_offset + 4ull * index + 4;
  if (entry_end > bytes.size()) return base::Err(E{E::Truncated{entry_end, bytes.size()}});
  const std::uint32_t offset = base::load_u32_be(bytes, static_cast<std::size_t>(entry_end - 4));
  if (offset > bytes.size()) {
    return base::Err(E{E::RangeOutsideObject{offset, offset, bytes.size()}});
  }
  const std::size_t remaining = bytes.size() - offset;
  if (remaining < kClusterHeaderSize) {
    return base::Err(E{E::Truncated{kClusterHeaderSize, remaining}});
  }
  const Bytes from = bytes.subspan(offset);
  const std::size_t size = std::min<std::size_t>(remaining, base::load_u16_be(from, 8));
  return CollisionCluster{from.first(size),           size,     index,
                          base::load_u32_be(from, 2), from[10], from[12]};
}

CollisionResult<Vec3> cluster_vertex(const CollisionCluster& cluster,
                                     const CollisionObjectView& view, std::uint8_t vertex) {
  if (vertex >= cluster.vertex_count) {
    return base::Err(E{E::VertexIndexOutsideCluster{cluster.index}});
  }
  std::size_t first = 16, stride = 0;
  switch (cluster.compression) {
    case 0:
      stride = 16;
      break;
    case 2:
      stride = 12;
      break;
    case 1:
      for (const std::size_t need : {20u, 24u, 28u}) {
        if (cluster.size < need) return base::Err(E{E::Truncated{need, cluster.size}});
      }
      first = 28;
      stride = 6;
      break;
    default:
      return base::Err(E{E::UnknownVertexCompression{cluster.compression}});
  }
  const std::size_t start = first + stride * vertex;
  if (start > cluster.size) return base::Err(E{E::RangeOutsideObject{start, start, cluster.size}});
  if (cluster.size - start < stride) {
    return base::Err(E{E::Truncated{stride, cluster.size - start}});
  }
  std::array<std::int32_t, 3> offsets{};
  if (cluster.compression == 1) {
    for (std::size_t k = 0; k < 3; ++k) {
      offsets[k] = static_cast<std::int32_t>(base::load_u32_be(cluster.bytes, 16 + 4 * k));
    }
  }
  const auto stored =
      read_cluster_vertex(cluster.bytes.subspan(start, stride), cluster.compression, offsets);
  return decode_vertex_position(stored, view.granularity);
}

}  // namespace tarvo2::formats::collision
