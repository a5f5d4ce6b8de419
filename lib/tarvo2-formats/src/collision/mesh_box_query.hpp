#pragma once

// The triangles of one processed collision mesh inside an axis-aligned box:
// the mesh's KD tree is walked straight from its bytes for the leaves the box
// meets, and their units are expanded from the mesh's decoded table, which is
// built once per mesh, at the first query, and shared by every later one.

#include <cstdint>
#include <vector>

#include "lib/tarvo2-base/src/once_cell.hpp"
#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"

namespace tarvo2::formats::collision {

struct CollisionMesh {
  Bytes bytes;
  std::uint32_t root_offset = 0;  // of the mesh's 48-byte tree record
};

// The decoded table of one mesh, or the error its decoding gave; kept for
// the mesh's life.
using CollisionMeshDecodeCell = base::OnceCell<CollisionResult<DecodedClusteredMesh>>;

CollisionResult<KdTreeHeader> read_collision_triangle_record(const CollisionMesh& mesh);
CollisionResult<KdBoxTraversal> begin_collision_mesh_box_query(const KdTreeHeader& root,
                                                               Bytes bytes, const Vec3& box_min,
                                                               const Vec3& box_max);
CollisionResult<std::optional<KdLeafRun>> next_collision_mesh_box_hit(KdBoxTraversal& query);
CollisionResult<void> export_collision_mesh_triangles(std::vector<MeshTriangle>& out,
                                                      const DecodedClusteredMesh& table,
                                                      const std::vector<KdLeafRun>& hits);

CollisionResult<void> query_collision_mesh_box(std::vector<MeshTriangle>& out,
                                               const CollisionMesh& mesh,
                                               CollisionMeshDecodeCell& cell, const Vec3& box_min,
                                               const Vec3& box_max);

}  // namespace tarvo2::formats::collision
