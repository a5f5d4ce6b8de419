#pragma once

// Clusters of a clustered collision mesh: up to 255 vertices in one of three
// encodings and a run of variable-length units (triangles, quads and triangle
// strips over those vertices). Clusters decode into owned records; the KD
// leaves of a mesh (a unit reference and a unit count) expand into triangles
// in the mesh's frame. A running game reaches single clusters through a
// per-query cursor or through a cache shared by every query on one mesh.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib/tarvo2-base/src/named_mutex.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

inline constexpr std::size_t kClusterHeaderSize = 16;

// A vertex in its stored form; decode_vertex_position gives its position.
struct ClusterVertex {
  std::uint8_t mode = 0;                         // 0 floats, 1 unsigned16, 2 signed32
  Vector4 stored{};                              // mode 0 (w kept)
  std::array<std::uint16_t, 3> unsigned16{};     // mode 1
  std::array<std::int32_t, 3> cluster_offset{};  // mode 1: the cluster's offsets
  std::array<std::int32_t, 3> signed32{};        // mode 2
  bool operator==(const ClusterVertex&) const = default;
};

struct DecodedCluster {
  std::vector<ClusterVertex> vertices;
  std::vector<Vector4> normals;
  std::vector<std::uint8_t> unit_data;
  std::uint16_t unit_count = 0;
  std::uint16_t unit_data_size = 0;
  std::uint16_t unit_data_start = 0;
  std::uint16_t normal_start = 0;
  std::uint16_t total_size = 0;
  std::uint8_t compression_mode = 0;
  std::uint8_t vertex_count = 0;
  std::uint8_t normal_count = 0;
};

inline constexpr std::uint8_t kUnitEdgeCodes = 0x20;
inline constexpr std::uint8_t kUnitGroupId = 0x40;
inline constexpr std::uint8_t kUnitSurfaceId = 0x80;

struct ClusterUnit {
  std::uint8_t unit_type = 0;  // 0 or 1 triangle, 2 quad, 3 strip
  std::uint8_t unit_flags = 0;
  std::vector<std::uint8_t> vertex_indices;
  std::vector<std::uint8_t> edge_codes;
  std::size_t offset = 0;  // in the cluster's unit data
  std::optional<std::uint16_t> group_id;
  std::optional<std::uint16_t> surface_id;
  std::size_t encoded_size = 0;
  bool operator==(const ClusterUnit&) const = default;
};

struct MeshTriangle {
  std::uint32_t cluster = 0;
  std::size_t unit_offset = 0;
  std::array<Vec3, 3> vertices{};
  std::optional<std::uint16_t> group_id;
  std::optional<std::uint16_t> surface_id;
  bool operator==(const MeshTriangle&) const = default;
};

struct DecodedClusteredMesh {
  ClusteredMeshHeader header;
  std::vector<DecodedCluster> clusters;
  std::vector<std::vector<ClusterUnit>> units;  // per cluster, in stored order
};

// One run of consecutive units named by a KD leaf.
struct LeafUnits {
  std::uint32_t reference = 0;
  std::uint32_t count = 0;
};

// The mesh's decoded clusters, keyed by the cluster's byte offset in the
// object, shared by every thread that queries the mesh. It holds at most
// `byte_budget` bytes of decoded data (an object can name many overlapping
// clusters); past that, clusters are decoded for the caller and not kept.
class SharedClusterCache {
 public:
  static constexpr std::size_t kDefaultByteBudget = std::size_t{64} << 20;
  explicit SharedClusterCache(std::size_t byte_budget = kDefaultByteBudget);

  std::size_t size();
  bool broken() const { return state_.is_poisoned(); }

 private:
  friend CollisionResult<std::shared_ptr<const DecodedCluster>> cached_cluster(
      SharedClusterCache& cache, Bytes bytes, std::uint32_t cluster_offset);
  struct State {
    std::map<std::uint32_t, std::shared_ptr<const DecodedCluster>> clusters;
    std::size_t bytes = 0;
  };
  std::size_t byte_budget_;
  base::NamedMutex<State> state_;
};

// Per query: the last cluster it produced.
struct ClusterCursor {
  std::optional<std::uint32_t> index;
  std::shared_ptr<const DecodedCluster> cluster;
  SharedClusterCache* cache = nullptr;
};

CollisionResult<DecodedCluster> decode_cluster(Bytes cluster_bytes);
ClusterVertex read_cluster_vertex(Bytes vertex_bytes, std::uint8_t mode,
                                  const std::array<std::int32_t, 3>& cluster_offset);
Vec3 decode_vertex_position(const ClusterVertex& vertex, float granularity);
CollisionResult<ClusterUnit> decode_unit(Bytes unit_bytes, std::size_t offset,
                                         const ClusteredMeshHeader& header);
CollisionResult<std::vector<ClusterUnit>> decode_cluster_units(const DecodedCluster& cluster,
                                                               const ClusteredMeshHeader& header);
// Index triples of a unit's triangles, in order.
std::vector<std::array<std::uint8_t, 3>> unit_triangles(const ClusterUnit& unit);
// Calls `emit(a, b, c)` for each triangle of a strip, every other one turned
// so that all keep the strip's winding.
template <typename F>
void for_each_strip_triangle(std::span<const std::uint8_t> x, F&& emit) {
  for (std::size_t i = 0; i + 2 < x.size(); ++i) {
    if (i % 2 == 0) {
      emit(x[i], x[i + 1], x[i + 2]);
    } else {
      emit(x[i + 1], x[i], x[i + 2]);
    }
  }
}
// Calls `emit(a, b, c)` for each triangle of a unit without building a list.
template <typename F>
void for_each_unit_triangle(const ClusterUnit& unit, F&& emit) {
  const auto& x = unit.vertex_indices;
  if (unit.unit_type <= 1) {
    emit(x[0], x[1], x[2]);
  } else if (unit.unit_type == 2) {
    emit(x[0], x[1], x[2]);
    emit(x[3], x[2], x[1]);
  } else {
    for_each_strip_triangle(x, emit);
  }
}

CollisionResult<std::vector<DecodedCluster>> decode_mesh_clusters(const ClusteredMeshHeader& header,
                                                                  Bytes bytes);
CollisionResult<DecodedCluster> first_mesh_cluster(const ClusteredMeshHeader& header, Bytes bytes);
CollisionResult<DecodedClusteredMesh> decode_clustered_mesh(const ClusteredMeshHeader& header,
                                                            Bytes bytes);

ClusterCursor new_cluster_cursor(SharedClusterCache* cache = nullptr);
// The decoded cluster `index`, borrowed from the cursor.
CollisionResult<const DecodedCluster*> mesh_cluster(const ClusteredMeshHeader& header, Bytes bytes,
                                                    std::uint32_t index, ClusterCursor& cursor);
CollisionResult<std::shared_ptr<const DecodedCluster>> cached_cluster(SharedClusterCache& cache,
                                                                      Bytes bytes,
                                                                      std::uint32_t cluster_offset);

// Appends the triangles of `count` units from `reference` (offset part
// `width` bits wide). A run may continue into the following clusters.
CollisionResult<void> decode_leaf_triangles(const std::vector<DecodedCluster>& clusters,
                                            const std::vector<std::vector<ClusterUnit>>& units,
                                            const ClusteredMeshHeader& header,
                                            std::uint32_t reference, std::uint32_t count,
                                            unsigned width, std::vector<MeshTriangle>& out);
CollisionResult<std::vector<MeshTriangle>> decode_leaves_triangles(
    const ClusteredMeshHeader& header, Bytes bytes, const std::vector<LeafUnits>& leaves);
CollisionResult<std::vector<MeshTriangle>> decoded_mesh_leaves_triangles(
    const DecodedClusteredMesh& mesh, const std::vector<LeafUnits>& leaves);
// The same into a caller's list (cleared first), so that repeated queries
// reuse its storage; on failure the list's contents are unspecified.
CollisionResult<void> decoded_mesh_leaves_triangles_into(const DecodedClusteredMesh& mesh,
                                                         std::span<const LeafUnits> leaves,
                                                         std::vector<MeshTriangle>& out);

}  // namespace tarvo2::formats::collision
