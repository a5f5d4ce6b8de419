#pragma once

// Walks of the KD trees of mapped arrays and clustered meshes, read straight
// from the object's bytes: a line walk that yields the leaves a fattened
// segment passes through, near side first, with at most 32 pending entries;
// a box walk that yields the leaves a box overlaps; and the queries built on
// them. A walk never visits more branch nodes than the tree has, so a branch
// that leads back to itself or to a node above it ends the walk with an error
// instead of looping.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"
#include "lib/tarvo2-formats/src/collision/collision_object.hpp"

namespace tarvo2::formats::collision {

inline constexpr std::size_t kKdLineStackCapacity = 32;

struct KdLeafRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool operator==(const KdLeafRun&) const = default;
};

struct KdLineEntry {
  std::uint32_t content = 0;  // kKdBranchContent: a branch node
  std::uint32_t index = 0;
  float t_min = 0.0f;
  float t_max = 0.0f;
};

// Where the branch nodes are and how many of them a walk may visit.
struct KdNodes {
  Bytes object;
  std::uint64_t offset = 0;
  std::uint32_t count = 0;
  bool checked = false;  // the whole array lies inside the object
  std::uint32_t visited = 0;
};

struct KdLineTraversal {
  std::array<KdLineEntry, kKdLineStackCapacity> stack{};
  std::size_t depth = 0;
  KdNodes nodes;
  Vec3 start{};
  Vec3 delta{};
  Vec3 inverse{};
  Vec3 padding{};
  KdLeafRun pending;
};

struct KdBoxTraversal {
  std::vector<std::uint32_t> stack;
  KdNodes nodes;
  Vec3 box_min{};
  Vec3 box_max{};
  KdLeafRun pending;
  bool has_pending = false;
};

CollisionResult<KdLineTraversal> start_kd_line_traversal(const KdTreeHeader& header, Bytes bytes,
                                                         const Vec3& start, const Vec3& end,
                                                         float fatness);
CollisionResult<std::optional<KdLeafRun>> next_kd_line_leaf(KdLineTraversal& traversal);
void clip_kd_line_traversal(KdLineTraversal& traversal, float t);
CollisionResult<std::vector<KdLeafRun>> collect_kd_line_leaves(KdLineTraversal traversal);

CollisionResult<KdBoxTraversal> start_kd_box_traversal(const KdTreeHeader& header, Bytes bytes,
                                                       const Vec3& box_min, const Vec3& box_max);
// Starts again with a new box, keeping the stack's storage.
CollisionResult<void> restart_kd_box_traversal(KdBoxTraversal& traversal,
                                               const KdTreeHeader& header, Bytes bytes,
                                               const Vec3& box_min, const Vec3& box_max);
CollisionResult<std::optional<KdLeafRun>> next_kd_box_leaf(KdBoxTraversal& traversal);
CollisionResult<std::vector<KdLeafRun>> collect_kd_box_leaves(const KdTreeHeader& header,
                                                              Bytes bytes, const Vec3& box_min,
                                                              const Vec3& box_max);
CollisionResult<std::vector<KdLeafRun>> collect_kd_box_leaves_limited(const KdTreeHeader& header,
                                                                      Bytes bytes,
                                                                      const Vec3& box_min,
                                                                      const Vec3& box_max,
                                                                      std::size_t limit);

CollisionResult<std::vector<std::uint32_t>> kd_tree_mapped_array_box_volumes(
    const KdTreeMappedArrayHeader& header, Bytes bytes, const Vec3& box_min, const Vec3& box_max);
CollisionResult<std::vector<std::uint32_t>> kd_tree_mapped_array_line_volumes(
    const KdTreeMappedArrayHeader& header, Bytes bytes, const Vec3& start, const Vec3& end,
    float fatness);

struct MeshLineHit {
  float t = 0.0f;
  Vec3 point{};
  Vec3 normal{};
  MeshTriangle triangle;
};

CollisionResult<std::vector<MeshLineHit>> mesh_line_hits(const ClusteredMeshHeader& header,
                                                         Bytes bytes, const Vec3& start,
                                                         const Vec3& end);
CollisionResult<std::vector<MeshLineHit>> mesh_fat_line_hits(const ClusteredMeshHeader& header,
                                                             Bytes bytes, const Vec3& start,
                                                             const Vec3& end, float radius);

// Storage that repeated queries on one mesh reuse, so that a query allocates
// nothing once the lists have grown.
struct MeshQueryScratch {
  std::vector<LeafUnits> leaves;
  std::vector<MeshTriangle> triangles;
  std::vector<MeshLineHit> hits;
  KdBoxTraversal box;
};

// The line queries over a mesh decoded once (`bytes` still hold its tree):
// the hits land in scratch.hits, nearest first. Radius 0 is the plain query.
CollisionResult<void> decoded_mesh_line_hits(const DecodedClusteredMesh& mesh, Bytes bytes,
                                             const KdTreeHeader& tree, const Vec3& start,
                                             const Vec3& end, float radius,
                                             MeshQueryScratch& scratch);
// The triangles of the leaves a box overlaps, in leaf order, into
// scratch.triangles.
CollisionResult<void> decoded_mesh_box_triangles(const DecodedClusteredMesh& mesh, Bytes bytes,
                                                 const KdTreeHeader& tree, const Vec3& box_min,
                                                 const Vec3& box_max, MeshQueryScratch& scratch);

// Stable sort of hits by t in the IEEE total order of floats.
void sort_hits_by_t(std::vector<MeshLineHit>& hits);

}  // namespace tarvo2::formats::collision
