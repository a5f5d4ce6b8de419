#include "lib/tarvo2-formats/src/collision/kd_tree_query.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "lib/tarvo2-base/src/byte_reader.hpp"
#include "lib/tarvo2-formats/src/collision/triangle_geometry.hpp"
#include "lib/tarvo2-formats/src/collision/vec3.hpp"

namespace tarvo2::formats::collision {

namespace {

using E = CollisionObjectError;

// The larger of two values, ignoring a NaN operand.
float max_number(float a, float b) {
  return std::fmax(a, b);
}

CollisionResult<KdNodes> checked_nodes(const KdTreeHeader& header, Bytes bytes, bool whole) {
  KdNodes nodes{bytes, header.branch_node_offset, header.branch_node_count, whole, 0};
  if (whole && header.branch_node_count != 0) {
    const std::uint64_t end =
        nodes.offset + std::uint64_t{kKdBranchNodeSize} * header.branch_node_count;
    if (end > bytes.size()) {
      return base::Err(E{E::RangeOutsideObject{nodes.offset, end, bytes.size()}});
    }
  }
  return nodes;
}

// The branch node `index`, checked as a walk visits it. Every walk of a tree
// visits each branch once at most; a walk that would visit more branches than
// the tree holds has met a branch that leads back up, and stops there.
CollisionResult<KdBranchNode> visit_branch(const KdNodes& nodes, std::uint32_t index) {
  if (index >= nodes.count) return base::Err(E{E::KdBranchOutsideTree{index, nodes.count}});
  const std::uint64_t at = nodes.offset + std::uint64_t{kKdBranchNodeSize} * index;
  if (!nodes.checked && at + kKdBranchNodeSize > nodes.object.size()) {
    return base::Err(E{E::RangeOutsideObject{at, at + kKdBranchNodeSize, nodes.object.size()}});
  }
  // Nodes that are read one by one may be counted beyond the object's
  // bytes; no walk can visit more distinct nodes than the bytes hold.
  const std::uint64_t room = (nodes.object.size() - nodes.offset) / kKdBranchNodeSize;
  if (nodes.visited >= std::min<std::uint64_t>(nodes.count, room)) {
    return base::Err(E{E::KdBranchOutsideTree{index, nodes.count}});
  }
  const auto node = TARVO2_TRY(read_kd_branch_node(nodes.object.subspan(at, kKdBranchNodeSize)));
  if (node.axis > 2) return base::Err(E{E::InvalidKdAxis{index, node.axis}});
  return node;
}

}  // namespace

CollisionResult<KdLineTraversal> start_kd_line_traversal(const KdTreeHeader& header, Bytes bytes,
                                                         const Vec3& s, const Vec3& e,
                                                         float fatness) {
  KdLineTraversal w;
  w.nodes = TARVO2_TRY(checked_nodes(header, bytes, true));
  const Vec3 box_min{header.bounding_box_min[0], header.bounding_box_min[1],
                     header.bounding_box_min[2]};
  const Vec3 box_max{header.bounding_box_max[0], header.bounding_box_max[1],
                     header.bounding_box_max[2]};
  float t_enter = -INFINITY;
  float t_exit = INFINITY;
  for (std::size_t k = 0; k < 3; ++k) {
    const float line_scale = max_number(std::fabs(s[k]), std::fabs(e[k]));
    const float box_scale =
        max_number(max_number(std::fabs(box_min[k]), std::fabs(box_max[k])), std::fabs(s[k]));
    const float h = (e[k] - s[k]) / 2.0f;
    const float extra = max_number(std::fabs(h), 1e-6f * box_scale) - std::fabs(h);
    float s2, e2;
    if (h >= 0.0f) {
      s2 = s[k] - extra;
      e2 = e[k] + extra;
    } else {
      s2 = s[k] + extra;
      e2 = e[k] - extra;
    }
    const float delta = e2 - s2;
    float r = 1.0f / delta;
    r = r + r * (1.0f - delta * r);
    r = r + r * (1.0f - delta * r);
    w.start[k] = s2;
    w.delta[k] = delta;
    w.inverse[k] = r;
    w.padding[k] = fatness + 1e-6f * line_scale + extra;
    const float lo = ((box_min[k] - w.padding[k]) - s2) * r;
    const float hi = ((box_max[k] + w.padding[k]) - s2) * r;
    t_enter = std::max(t_enter, std::min(lo, hi));
    t_exit = std::min(t_exit, std::max(lo, hi));
  }
  t_enter = std::max(t_enter, 0.0f);
  t_exit = std::min(t_exit, 1.0f);
  if (t_enter < t_exit) {
    if (header.branch_node_count == 0) {
      w.pending = {0, header.entry_count};
    } else {
      w.stack[0] = {kKdBranchContent, 0, t_enter, t_exit};
      w.depth = 1;
    }
  }
  return w;
}

CollisionResult<std::optional<KdLeafRun>> next_kd_line_leaf(KdLineTraversal& w) {
  if (w.pending.count != 0) {
    const KdLeafRun run = w.pending;
    w.pending = {};
    return std::optional<KdLeafRun>(run);
  }
  while (w.depth > 0) {
    const KdLineEntry entry = w.stack[w.depth - 1];
    if (entry.content != kKdBranchContent) {
      --w.depth;
      if (entry.content == 0) continue;
      return std::optional<KdLeafRun>(KdLeafRun{entry.index, entry.content});
    }
    // Failures leave the entry on the stack: the same call fails again.
    const auto node = TARVO2_TRY(visit_branch(w.nodes, entry.index));
    const std::size_t a = node.axis;
    const float t_lower = w.inverse[a] * ((node.lower_extent + w.padding[a]) - w.start[a]);
    const float t_upper = w.inverse[a] * ((node.upper_extent - w.padding[a]) - w.start[a]);
    const bool lower_near = w.inverse[a] > 0.0f;
    const float t_near = lower_near ? t_lower : t_upper;
    const float t_far = lower_near ? t_upper : t_lower;
    const KdLineEntry near{lower_near ? node.lower_content : node.upper_content,
                           lower_near ? node.lower_index : node.upper_index, entry.t_min,
                           std::min(t_near, entry.t_max)};
    const KdLineEntry far{lower_near ? node.upper_content : node.lower_content,
                          lower_near ? node.upper_index : node.lower_index,
                          std::max(entry.t_min, t_far), entry.t_max};
    const bool visit_far = t_far < entry.t_max;
    const bool visit_near = entry.t_min < t_near;
    const std::size_t required = (w.depth - 1) + (visit_far ? 1 : 0) + (visit_near ? 1 : 0);
    if (required > kKdLineStackCapacity) {
      return base::Err(E{E::KdLineStackCapacityExceeded{kKdLineStackCapacity, required}});
    }
    ++w.nodes.visited;
    --w.depth;
    if (visit_far) w.stack[w.depth++] = far;
    if (visit_near) w.stack[w.depth++] = near;
  }
  return std::optional<KdLeafRun>();
}

void clip_kd_line_traversal(KdLineTraversal& w, float t) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < w.depth; ++i) {
    KdLineEntry entry = w.stack[i];
    if (entry.t_min > t) continue;
    if (entry.t_max > t) entry.t_max = t;
    w.stack[kept++] = entry;
  }
  w.depth = kept;
}

CollisionResult<std::vector<KdLeafRun>> collect_kd_line_leaves(KdLineTraversal w) {
  std::vector<KdLeafRun> runs;
  while (auto run = TARVO2_TRY(next_kd_line_leaf(w))) runs.push_back(*run);
  return runs;
}

namespace {

CollisionResult<void> begin_box(KdBoxTraversal& w, const KdTreeHeader& header, Bytes bytes,
                                const Vec3& box_min, const Vec3& box_max, bool whole) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (box_min[k] > box_max[k]) return base::Err(E{E::InvalidBoundingBox{}});
  }
  w.nodes = TARVO2_TRY(checked_nodes(header, bytes, whole));
  w.stack.clear();
  w.box_min = box_min;
  w.box_max = box_max;
  w.pending = {};
  w.has_pending = false;
  if (header.branch_node_count != 0) {
    w.stack.push_back(0);
  } else if (header.entry_count != 0) {
    w.pending = {0, header.entry_count};
    w.has_pending = true;
  }
  return base::Ok{};
}

}  // namespace

CollisionResult<KdBoxTraversal> start_kd_box_traversal(const KdTreeHeader& header, Bytes bytes,
                                                       const Vec3& box_min, const Vec3& box_max) {
  KdBoxTraversal w;
  TARVO2_TRY(begin_box(w, header, bytes, box_min, box_max, true));
  return w;
}

CollisionResult<void> restart_kd_box_traversal(KdBoxTraversal& w, const KdTreeHeader& header,
                                               Bytes bytes, const Vec3& box_min,
                                               const Vec3& box_max) {
  return begin_box(w, header, bytes, box_min, box_max, true);
}

CollisionResult<std::optional<KdLeafRun>> next_kd_box_leaf(KdBoxTraversal& w) {
  if (w.has_pending) {
    w.has_pending = false;
    return std::optional<KdLeafRun>(w.pending);
  }
  while (!w.stack.empty()) {
    const std::uint32_t index = w.stack.back();
    const auto node = TARVO2_TRY(visit_branch(w.nodes, index));
    ++w.nodes.visited;
    w.stack.pop_back();
    const std::size_t a = node.axis;
    const bool upper = !(w.box_max[a] < node.upper_extent);
    const bool lower = !(w.box_min[a] > node.lower_extent);
    const bool upper_branch = node.upper_content == kKdBranchContent;
    const bool lower_branch = node.lower_content == kKdBranchContent;
    if (upper && upper_branch) w.stack.push_back(node.upper_index);
    if (lower && lower_branch) w.stack.push_back(node.lower_index);
    const bool upper_leaf = upper && !upper_branch;
    const bool lower_leaf = lower && !lower_branch;
    KdLeafRun run;
    if (upper_leaf && lower_leaf) {
      run = {node.lower_index, node.lower_content + node.upper_content};
    } else if (upper_leaf) {
      run = {node.upper_index, node.upper_content};
    } else if (lower_leaf) {
      run = {node.lower_index, node.lower_content};
    }
    if (run.count != 0) return std::optional<KdLeafRun>(run);
  }
  return std::optional<KdLeafRun>();
}

CollisionResult<std::vector<KdLeafRun>> collect_kd_box_leaves(const KdTreeHeader& header,
                                                              Bytes bytes, const Vec3& box_min,
                                                              const Vec3& box_max) {
  auto w = TARVO2_TRY(start_kd_box_traversal(header, bytes, box_min, box_max));
  std::vector<KdLeafRun> runs;
  while (auto run = TARVO2_TRY(next_kd_box_leaf(w))) runs.push_back(*run);
  return runs;
}

CollisionResult<std::vector<KdLeafRun>> collect_kd_box_leaves_limited(const KdTreeHeader& header,
                                                                      Bytes bytes,
                                                                      const Vec3& box_min,
                                                                      const Vec3& box_max,
                                                                      std::size_t limit) {
  std::vector<KdLeafRun> runs;
  if (limit == 0) return runs;
  KdBoxTraversal w;
  TARVO2_TRY(begin_box(w, header, bytes, box_min, box_max, false));
  while (runs.size() < limit) {
    const auto run = TARVO2_TRY(next_kd_box_leaf(w));
    if (!run) break;
    runs.push_back(*run);
  }
  return runs;
}

namespace {

CollisionResult<std::vector<std::uint32_t>> volumes_of_runs(const std::vector<KdLeafRun>& runs,
                                                            const KdTreeMappedArrayHeader& header,
                                                            Bytes bytes) {
  // The volumes must be in the object, and the leaves of a tree share out
  // its volumes: more indices than volumes means leaves that overlap, which
  // could otherwise ask for far more memory than the object describes.
  const std::uint64_t volume_count = header.volume_count;
  const std::uint64_t volumes_end = header.volumes_offset + kVolumeSize * volume_count;
  if (volumes_end > bytes.size()) {
    return base::Err(E{E::RangeOutsideObject{header.volumes_offset, volumes_end, bytes.size()}});
  }
  std::vector<std::uint32_t> indices;
  for (const auto& run : runs) {
    const std::uint64_t end = std::uint64_t{run.first} + run.count;
    if (end > volume_count || indices.size() + run.count > volume_count) {
      return base::Err(E{E::KdEntryOutsideMappedArray{run.first, end, volume_count}});
    }
    for (std::uint32_t i = 0; i < run.count; ++i) indices.push_back(run.first + i);
  }
  return indices;
}

}  // namespace

CollisionResult<std::vector<std::uint32_t>> kd_tree_mapped_array_box_volumes(
    const KdTreeMappedArrayHeader& header, Bytes bytes, const Vec3& box_min, const Vec3& box_max) {
  const auto tree = TARVO2_TRY(read_kd_tree_header(bytes, header.kd_tree_offset));
  const auto runs = TARVO2_TRY(collect_kd_box_leaves(tree, bytes, box_min, box_max));
  return volumes_of_runs(runs, header, bytes);
}

CollisionResult<std::vector<std::uint32_t>> kd_tree_mapped_array_line_volumes(
    const KdTreeMappedArrayHeader& header, Bytes bytes, const Vec3& start, const Vec3& end,
    float fatness) {
  const auto tree = TARVO2_TRY(read_kd_tree_header(bytes, header.kd_tree_offset));
  auto walk = TARVO2_TRY(start_kd_line_traversal(tree, bytes, start, end, fatness));
  const auto runs = TARVO2_TRY(collect_kd_line_leaves(walk));
  return volumes_of_runs(runs, header, bytes);
}

void sort_hits_by_t(std::vector<MeshLineHit>& hits) {
  const auto key = [](float t) {
    const auto bits = std::bit_cast<std::int32_t>(t);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  const auto before = [&](const MeshLineHit& a, const MeshLineHit& b) {
    return key(a.t) < key(b.t);
  };
  if (hits.size() <= 20) {
    for (std::size_t i = 1; i < hits.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(hits[j], hits[j - 1]); --j) {
        std::swap(hits[j], hits[j - 1]);
      }
    }
    return;
  }
  std::stable_sort(hits.begin(), hits.end(), before);
}

namespace {

void test_triangles(const std::vector<MeshTriangle>& triangles, const Vec3& start, const Vec3& end,
                    float radius, bool fat, std::vector<MeshLineHit>& hits) {
  const Vec3 delta = end - start;
  for (const auto& triangle : triangles) {
    if (fat) {
      if (auto hit = swept_sphere_triangle_hit(start, delta, radius, triangle.vertices)) {
        hits.push_back({hit->t, hit->point, hit->normal, triangle});
      }
    } else {
      const auto hit = segment_triangle_hit(start, delta, triangle.vertices);
      if (hit.hit) hits.push_back({hit.t, hit.point, hit.normal, triangle});
    }
  }
  sort_hits_by_t(hits);
}

CollisionResult<std::vector<MeshLineHit>> line_hits(const ClusteredMeshHeader& header, Bytes bytes,
                                                    const Vec3& start, const Vec3& end,
                                                    float radius, bool fat) {
  const auto tree = TARVO2_TRY(read_kd_tree_header(bytes, header.kd_tree_offset));
  auto walk = TARVO2_TRY(start_kd_line_traversal(tree, bytes, start, end, fat ? radius : 0.0f));
  const auto runs = TARVO2_TRY(collect_kd_line_leaves(walk));
  std::vector<LeafUnits> leaves;
  leaves.reserve(runs.size());
  for (const auto& run : runs) leaves.push_back({run.first, run.count});
  const auto triangles = TARVO2_TRY(decode_leaves_triangles(header, bytes, leaves));
  std::vector<MeshLineHit> hits;
  test_triangles(triangles, start, end, radius, fat, hits);
  return hits;
}

}  // namespace

CollisionResult<std::vector<MeshLineHit>> mesh_line_hits(const ClusteredMeshHeader& header,
                                                         Bytes bytes, const Vec3& start,
                                                         const Vec3& end) {
  return line_hits(header, bytes, start, end, 0.0f, false);
}

CollisionResult<std::vector<MeshLineHit>> mesh_fat_line_hits(const ClusteredMeshHeader& header,
                                                             Bytes bytes, const Vec3& start,
                                                             const Vec3& end, float radius) {
  return line_hits(header, bytes, start, end, radius, true);
}

CollisionResult<void> decoded_mesh_line_hits(const DecodedClusteredMesh& mesh, Bytes bytes,
                                             const KdTreeHeader& tree, const Vec3& start,
                                             const Vec3& end, float radius,
                                             MeshQueryScratch& scratch) {
  auto walk = TARVO2_TRY(start_kd_line_traversal(tree, bytes, start, end, radius));
  scratch.leaves.clear();
  while (auto run = TARVO2_TRY(next_kd_line_leaf(walk))) {
    scratch.leaves.push_back({run->first, run->count});
  }
  TARVO2_TRY(decoded_mesh_leaves_triangles_into(mesh, scratch.leaves, scratch.triangles));
  scratch.hits.clear();
  test_triangles(scratch.triangles, start, end, radius, radius != 0.0f, scratch.hits);
  return base::Ok{};
}

CollisionResult<void> decoded_mesh_box_triangles(const DecodedClusteredMesh& mesh, Bytes bytes,
                                                 const KdTreeHeader& tree, const Vec3& box_min,
                                                 const Vec3& box_max, MeshQueryScratch& scratch) {
  TARVO2_TRY(restart_kd_box_traversal(scratch.box, tree, bytes, box_min, box_max));
  scratch.leaves.clear();
  while (auto run = TARVO2_TRY(next_kd_box_leaf(scratch.box))) {
    scratch.leaves.push_back({run->first, run->count});
  }
  return decoded_mesh_leaves_triangles_into(mesh, scratch.leaves, scratch.triangles);
}

}  // namespace tarvo2::formats::collision
