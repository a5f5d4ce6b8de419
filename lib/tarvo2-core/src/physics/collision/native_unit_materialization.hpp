#pragma once

// Materialisation of one native unit into at most two triangle records in
// the caller's space. Meshes are kept clustered and units are expanded on
// demand, one at a time, inside each query. Two variants share every step
// but the vertex source, the validation mode, the box filter and the dot
// product rule:
//  - encoded: vertices read from the cluster's stored bytes, lenient
//    validation, units outside the query box skipped, console-float dot
//    products (denormals flushed); used by the mesh line tests;
//  - mapped: vertices from a cluster's 20-byte mapped entries, strict
//    validation, no box filter, plain fused dot products; used by the ground
//    triangle cache and ground contacts.

#include <array>
#include <cstdint>

#include "lib/tarvo2-core/src/math/native_matrix.hpp"
#include "lib/tarvo2-core/src/physics/collision/simulation_assembly_ground_triangle_topology.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object_access.hpp"

namespace tarvo2::core::physics::collision {

using ClusteredMeshHeader = formats::collision::ClusteredMeshHeader;
using EncodedCluster = formats::collision::CollisionCluster;

inline constexpr std::size_t kMappedVertexEntrySize = 20;

// A cluster whose vertices are mapped entries of 20 big-endian bytes: a
// 16-bit tag, then three floats (tag 0, bytes 4 to 16), three 16-bit offsets
// on three 32-bit bases (tag 1, bytes 2 to 8 and 8 to 20), or three 32-bit
// integers (other tags, bytes 4 to 16).
struct MappedCluster {
  formats::collision::Bytes entries;
  std::size_t vertex_count() const { return entries.size() / kMappedVertexEntrySize; }
};

// Minimum x, y, z then maximum x, y, z, in the mesh's local space.
struct LocalBox {
  math::Vec3 min;
  math::Vec3 max;
};

// Up to four local vertices of one unit, in vertex-index order.
struct UnitVertices {
  std::array<math::Vec3, 4> points{};
  std::size_t count = 0;
};

math::Vec3 decode_mapped_cluster_vertex(formats::collision::Bytes entry,
                                        const ClusteredMeshHeader& mesh);

NativeUnitResult<UnitVertices> read_encoded_unit_vertices(const NativeUnit& unit,
                                                          const EncodedCluster& cluster,
                                                          const ClusteredMeshHeader& mesh);
NativeUnitResult<UnitVertices> read_mapped_unit_vertices(const NativeUnit& unit,
                                                         const MappedCluster& cluster,
                                                         const ClusteredMeshHeader& mesh);

// Touching counts as overlap; a NaN coordinate neither widens nor rejects.
bool unit_bounds_overlap(const UnitVertices& vertices, const LocalBox& box);

// The vertices placed by the transform's rows, with the homogeneous weight of
// each from the rows' fourth floats.
struct PlacedVertices {
  std::array<math::Vec3, 4> points{};
  std::array<float, 4> weights{};
};
PlacedVertices transform_unit_vertices(const UnitVertices& vertices, const math::Matrix4& transform);

NativeUnitResult<NativeGpBatch> materialize_encoded_native_unit(
    std::uint64_t cluster_index, const ClusteredMeshHeader& mesh, const EncodedCluster& cluster,
    const NativeUnit& unit, const LocalBox& query_box, const math::Matrix4& transform);

NativeUnitResult<NativeGpBatch> materialize_mapped_native_unit(std::uint64_t cluster_index,
                                                               const ClusteredMeshHeader& mesh,
                                                               const MappedCluster& cluster,
                                                               const NativeUnit& unit,
                                                               const math::Matrix4& transform);

inline math::Matrix4 identity_matrix4() {
  return {{math::Vector4{1, 0, 0, 0}, math::Vector4{0, 1, 0, 0}, math::Vector4{0, 0, 1, 0},
           math::Vector4{0, 0, 0, 1}}};
}

}  // namespace tarvo2::core::physics::collision
