#include "lib/tarvo2-formats/src/collision/mesh_box_query.hpp"

namespace tarvo2::formats::collision {

CollisionResult<KdTreeHeader> read_collision_triangle_record(const CollisionMesh& mesh) {
  return read_kd_tree_header(mesh.bytes, mesh.root_offset);
}

CollisionResult<KdBoxTraversal> begin_collision_mesh_box_query(const KdTreeHeader& root,
                                                               Bytes bytes, const Vec3& box_min,
                                                               const Vec3& box_max) {
  return start_kd_box_traversal(root, bytes, box_min, box_max);
}

CollisionResult<std::optional<KdLeafRun>> next_collision_mesh_box_hit(KdBoxTraversal& query) {
  return next_kd_box_leaf(query);
}

CollisionResult<void> export_collision_mesh_triangles(std::vector<MeshTriangle>& out,
                                                      const DecodedClusteredMesh& table,
                                                      const std::vector<KdLeafRun>& hits) {
  const unsigned width = unit_reference_width(table.header.maximum_cluster_count);
  for (const auto& hit : hits) {
    TARVO2_TRY(decode_leaf_triangles(table.clusters, table.units, table.header, hit.first,
                                     hit.count, width, out));
  }
  return base::Ok{};
}

CollisionResult<void> query_collision_mesh_box(std::vector<MeshTriangle>& out,
                                               const CollisionMesh& mesh,
                                               CollisionMeshDecodeCell& cell, const Vec3& box_min,
                                               const Vec3& box_max) {
  const auto root = TARVO2_TRY(read_collision_triangle_record(mesh));
  auto query = TARVO2_TRY(begin_collision_mesh_box_query(root, mesh.bytes, box_min, box_max));
  std::vector<KdLeafRun> hits;
  while (auto hit = TARVO2_TRY(next_collision_mesh_box_hit(query))) hits.push_back(*hit);
  const auto& table = cell.get_or_init([&]() -> CollisionResult<DecodedClusteredMesh> {
    const auto header = TARVO2_TRY(read_clustered_mesh_header(mesh.bytes));
    return decode_clustered_mesh(header, mesh.bytes);
  });
  if (!table) return base::Err(table.error());
  return export_collision_mesh_triangles(out, *table, hits);
}

}  // namespace tarvo2::formats::collision
