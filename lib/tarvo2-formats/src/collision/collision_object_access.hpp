#pragma once

// Single clusters and vertices of a clustered mesh, reached straight from the
// object's bytes while a query walks the mesh's units, without decoding the
// whole cluster.

#include <cstdint>

#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

struct CollisionObjectView {
  Bytes bytes;
  std::uint64_t cluster_table_offset = 0;  // one big-endian u32 per cluster
  std::uint32_t cluster_count = 0;
  float granularity = 0.0f;
};

// The view of a mesh whose header has been read.
CollisionObjectView collision_object_view(const ClusteredMeshHeader& header, Bytes bytes);

struct CollisionCluster {
  Bytes bytes;  // from the cluster's start, cut to its recorded size
  std::size_t size = 0;
  std::uint32_t index = 0;
  std::uint32_t unit_word = 0;  // the u32 at offset 2, for the unit readers
  std::uint8_t vertex_count = 0;
  std::uint8_t compression = 0;
};

// Where a walk over a mesh's units stands: cluster index, byte offset of the
// next unit, and two words of the walker's own.
struct UnitWalkPosition {
  std::uint32_t cluster = 0;
  std::uint32_t offset = 0;
  std::uint32_t word_2 = 0;
  std::uint32_t word_3 = 0;
  bool operator==(const UnitWalkPosition&) const = default;
};

CollisionResult<CollisionCluster> collision_cluster(const CollisionObjectView& view, Bytes bytes,
                                                    std::uint32_t index);
CollisionResult<Vec3> cluster_vertex(const CollisionCluster& cluster,
                                     const CollisionObjectView& view, std::uint8_t vertex);
inline UnitWalkPosition unit_walk_start() {
  return {};
}

}  // namespace tarvo2::formats::collision
