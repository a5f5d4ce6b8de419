#include "lib/tarvo2-formats/src/collision/cluster_decode.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "lib/tarvo2-base/src/byte_reader.hpp"

namespace tarvo2::formats::collision {

namespace {

using E = CollisionObjectError;

struct VertexLayout {
  std::size_t begin;
  std::size_t stride;
};

VertexLayout vertex_layout(std::uint8_t mode) {
  switch (mode) {
    case 0:
      return {16, 16};
    case 1:
      return {28, 6};
    default:
      return {16, 12};
  }
}

std::int32_t i32(Bytes bytes, std::size_t offset) {
  return std::bit_cast<std::int32_t>(base::load_u32_be(bytes, offset));
}

// Memory a decoded cluster holds, for the cache's budget.
std::size_t decoded_bytes(const DecodedCluster& c) {
  return sizeof(DecodedCluster) + c.vertices.size() * sizeof(ClusterVertex) +
         c.normals.size() * sizeof(Vector4) + c.unit_data.size();
}

// A unit id of `size` bytes (low byte first) at `at`.
CollisionResult<std::uint16_t> read_unit_id(Bytes unit, std::size_t& at, std::uint8_t size) {
  if (size != 1 && size != 2) return base::Err(E{E::InvalidIdSize{size}});
  if (at + size > unit.size()) return base::Err(E{E::Truncated{at + size, unit.size()}});
  std::uint16_t id = unit[at];
  if (size == 2) id = static_cast<std::uint16_t>(id | (unit[at + 1] << 8));
  at += size;
  return id;
}

}  // namespace

SharedClusterCache::SharedClusterCache(std::size_t byte_budget)
    : byte_budget_(byte_budget), state_("collision cluster cache") {}

std::size_t SharedClusterCache::size() {
  auto guard = state_.lock();
  return guard ? (*guard)->clusters.size() : 0;
}

ClusterVertex read_cluster_vertex(Bytes v, std::uint8_t mode,
                                  const std::array<std::int32_t, 3>& cluster_offset) {
  ClusterVertex out;
  out.mode = mode;
  if (mode == 0) {
    for (std::size_t k = 0; k < 4; ++k) {
      out.stored[k] = std::bit_cast<float>(base::load_u32_be(v, 4 * k));
    }
  } else if (mode == 1) {
    for (std::size_t k = 0; k < 3; ++k) out.unsigned16[k] = base::load_u16_be(v, 2 * k);
    out.cluster_offset = cluster_offset;
  } else {
    for (std::size_t k = 0; k < 3; ++k) out.signed32[k] = i32(v, 4 * k);
  }
  return out;
}

Vec3 decode_vertex_position(const ClusterVertex& v, float granularity) {
  Vec3 p{};
  for (std::size_t k = 0; k < 3; ++k) {
    if (v.mode == 0) {
      p[k] = v.stored[k];
    } else if (v.mode == 1) {
      // The sum saturates instead of wrapping: a coordinate never jumps to
      // the far side of the world.
      const std::int64_t sum = std::int64_t{v.cluster_offset[k]} + v.unsigned16[k];
      const auto clamped = static_cast<std::int32_t>(
          std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
      p[k] = granularity * static_cast<float>(clamped);
    } else {
      p[k] = granularity * static_cast<float>(v.signed32[k]);
    }
  }
  return p;
}

CollisionResult<DecodedCluster> decode_cluster(Bytes bytes) {
  if (bytes.size() < kClusterHeaderSize) {
    return base::Err(E{E::Truncated{kClusterHeaderSize, bytes.size()}});
  }
  DecodedCluster c;
  c.unit_count = base::load_u16_be(bytes, 0);
  c.unit_data_size = base::load_u16_be(bytes, 2);
  c.unit_data_start = base::load_u16_be(bytes, 4);
  c.normal_start = base::load_u16_be(bytes, 6);
  c.total_size = base::load_u16_be(bytes, 8);
  c.vertex_count = bytes[10];
  c.normal_count = bytes[11];
  c.compression_mode = bytes[12];
  const std::size_t size = c.total_size;
  if (size > bytes.size()) return base::Err(E{E::RangeOutsideObject{0, size, bytes.size()}});
  if (c.compression_mode >= 3) return base::Err(E{E::UnknownVertexCompression{c.compression_mode}});
  const Bytes cluster = bytes.first(size);

  const auto [begin, stride] = vertex_layout(c.compression_mode);
  const std::size_t vertices_end = begin + stride * c.vertex_count;
  if (vertices_end > size) return base::Err(E{E::RangeOutsideObject{begin, vertices_end, size}});
  std::array<std::int32_t, 3> offsets{};
  if (c.compression_mode == 1) offsets = {i32(cluster, 16), i32(cluster, 20), i32(cluster, 24)};
  c.vertices.reserve(c.vertex_count);
  for (std::size_t at = begin; at < vertices_end; at += stride) {
    c.vertices.push_back(
        read_cluster_vertex(cluster.subspan(at, stride), c.compression_mode, offsets));
  }

  const std::size_t normals_begin = 16 + std::size_t{16} * c.normal_start;
  const std::size_t normals_end = normals_begin + std::size_t{16} * c.normal_count;
  if (normals_end > size) {
    return base::Err(E{E::RangeOutsideObject{normals_begin, normals_end, size}});
  }
  c.normals.reserve(c.normal_count);
  for (std::size_t at = normals_begin; at < normals_end; at += 16) {
    c.normals.push_back(TARVO2_TRY(read_vector4(cluster, at)));
  }

  const std::size_t units_begin = 16 + std::size_t{16} * c.unit_data_start;
  const std::size_t units_end = units_begin + c.unit_data_size;
  if (units_end > size) return base::Err(E{E::RangeOutsideObject{units_begin, units_end, size}});
  c.unit_data.assign(cluster.begin() + static_cast<std::ptrdiff_t>(units_begin),
                     cluster.begin() + static_cast<std::ptrdiff_t>(units_end));
  return c;
}

CollisionResult<ClusterUnit> decode_unit(Bytes unit, std::size_t offset,
                                         const ClusteredMeshHeader& header) {
  if (unit.empty()) return base::Err(E{E::Truncated{1, 0}});
  ClusterUnit u;
  u.offset = offset;
  u.unit_flags = unit[0];
  u.unit_type = static_cast<std::uint8_t>(unit[0] & 0x0F);
  std::size_t head = 1;
  std::size_t index_count = 0;
  if (u.unit_type <= 1) {
    index_count = 3;
  } else if (u.unit_type == 2) {
    index_count = 4;
  } else if (u.unit_type == 3) {
    if (unit.size() < 2) return base::Err(E{E::Truncated{2, unit.size()}});
    head = 2;
    index_count = std::size_t{unit[1]} + 2;
  } else {
    return base::Err(E{E::UnknownUnitType{u.unit_type}});
  }
  std::size_t at = head + index_count;
  if (at > unit.size()) return base::Err(E{E::Truncated{at, unit.size()}});
  u.vertex_indices.assign(unit.begin() + static_cast<std::ptrdiff_t>(head),
                          unit.begin() + static_cast<std::ptrdiff_t>(at));
  if (u.unit_flags & kUnitEdgeCodes) {
    const std::size_t end = at + index_count;
    if (end > unit.size()) return base::Err(E{E::Truncated{end, unit.size()}});
    u.edge_codes.assign(unit.begin() + static_cast<std::ptrdiff_t>(at),
                        unit.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  if (u.unit_flags & kUnitGroupId)
    u.group_id = TARVO2_TRY(read_unit_id(unit, at, header.group_id_size));
  if (u.unit_flags & kUnitSurfaceId) {
    u.surface_id = TARVO2_TRY(read_unit_id(unit, at, header.surface_id_size));
  }
  u.encoded_size = at;
  return u;
}

CollisionResult<std::vector<ClusterUnit>> decode_cluster_units(const DecodedCluster& cluster,
                                                               const ClusteredMeshHeader& header) {
  const std::size_t length = cluster.unit_data.size();
  std::vector<ClusterUnit> units;
  // Every unit takes at least two bytes, so the data bounds the list.
  units.reserve(std::min<std::size_t>(cluster.unit_count, length / 2 + 1));
  std::size_t consumed = 0;
  const Bytes data(cluster.unit_data);
  for (std::size_t i = 0; i < cluster.unit_count; ++i) {
    if (consumed > length) return base::Err(E{E::UnitDataSizeMismatch{consumed, length}});
    auto unit = TARVO2_TRY(decode_unit(data.subspan(consumed), consumed, header));
    consumed += unit.encoded_size;
    units.push_back(std::move(unit));
  }
  if (consumed != length) return base::Err(E{E::UnitDataSizeMismatch{consumed, length}});
  return units;
}

std::vector<std::array<std::uint8_t, 3>> unit_triangles(const ClusterUnit& unit) {
  std::vector<std::array<std::uint8_t, 3>> out;
  for_each_unit_triangle(unit, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    out.push_back({a, b, c});
  });
  return out;
}

CollisionResult<std::vector<DecodedCluster>> decode_mesh_clusters(const ClusteredMeshHeader& header,
                                                                  Bytes bytes) {
  const auto offsets = TARVO2_TRY(read_cluster_offsets(header, bytes));
  std::vector<DecodedCluster> clusters;
  clusters.reserve(offsets.size());
  // The clusters of a mesh do not overlap, so together they fit in the
  // object; a table naming the same bytes again and again would otherwise
  // multiply the decoded data far beyond what the object holds.
  std::uint64_t decoded = 0;
  for (const std::uint32_t offset : offsets) {
    if (offset > bytes.size()) {
      return base::Err(E{E::RangeOutsideObject{offset, offset, bytes.size()}});
    }
    clusters.push_back(TARVO2_TRY(decode_cluster(bytes.subspan(offset))));
    decoded += clusters.back().total_size;
    if (decoded > bytes.size()) {
      return base::Err(
          E{E::RangeOutsideObject{offset, offset + clusters.back().total_size, bytes.size()}});
    }
  }
  return clusters;
}

CollisionResult<DecodedCluster> first_mesh_cluster(const ClusteredMeshHeader& header, Bytes bytes) {
  auto clusters = TARVO2_TRY(decode_mesh_clusters(header, bytes));
  if (clusters.empty()) return base::Err(E{E::NoClusters{}});
  return std::move(clusters.front());
}

CollisionResult<DecodedClusteredMesh> decode_clustered_mesh(const ClusteredMeshHeader& header,
                                                            Bytes bytes) {
  DecodedClusteredMesh mesh;
  mesh.header = header;
  mesh.clusters = TARVO2_TRY(decode_mesh_clusters(header, bytes));
  mesh.units.reserve(mesh.clusters.size());
  for (const auto& cluster : mesh.clusters) {
    mesh.units.push_back(TARVO2_TRY(decode_cluster_units(cluster, header)));
  }
  return mesh;
}

ClusterCursor new_cluster_cursor(SharedClusterCache* cache) {
  ClusterCursor cursor;
  cursor.cache = cache;
  return cursor;
}

CollisionResult<const DecodedCluster*> mesh_cluster(const ClusteredMeshHeader& header, Bytes bytes,
                                                    std::uint32_t index, ClusterCursor& cursor) {
  if (index >= header.cluster_count) {
    return base::Err(E{E::EncodedClusterOutsideMesh{index, header.cluster_count}});
  }
  if (cursor.index == index && cursor.cluster) return cursor.cluster.get();
  const std::uint64_t position = std::uint64_t{header.cluster_data_offset} + 4ull * index;
  if (bytes.size() < position + 4) return base::Err(E{E::Truncated{position + 4, bytes.size()}});
  const std::uint32_t offset = base::load_u32_be(bytes, static_cast<std::size_t>(position));
  std::shared_ptr<const DecodedCluster> cluster;
  if (cursor.cache != nullptr) {
    cluster = TARVO2_TRY(cached_cluster(*cursor.cache, bytes, offset));
  } else {
    if (offset > bytes.size()) {
      return base::Err(E{E::RangeOutsideObject{offset, offset, bytes.size()}});
    }
    cluster =
        std::make_shared<const DecodedCluster>(TARVO2_TRY(decode_cluster(bytes.subspan(offset))));
  }
  cursor.cluster = std::move(cluster);
  cursor.index = index;
  return cursor.cluster.get();
}

CollisionResult<std::shared_ptr<const DecodedCluster>> cached_cluster(
    SharedClusterCache& cache, Bytes bytes, std::uint32_t cluster_offset) {
  if (auto guard = cache.state_.lock()) {
    const auto& clusters = (*guard)->clusters;
    if (auto found = clusters.find(cluster_offset); found != clusters.end()) return found->second;
  }
  if (cluster_offset > bytes.size()) {
    return base::Err(E{E::RangeOutsideObject{cluster_offset, cluster_offset, bytes.size()}});
  }
  // Decoded outside the lock: two threads may decode one cluster at once and
  // the first one stored wins.
  auto decoded = std::make_shared<const DecodedCluster>(
      TARVO2_TRY(decode_cluster(bytes.subspan(cluster_offset))));
  auto guard = cache.state_.lock();
  if (!guard) return decoded;
  auto& state = **guard;
  if (auto found = state.clusters.find(cluster_offset); found != state.clusters.end()) {
    return found->second;
  }
  const std::size_t cost = decoded_bytes(*decoded);
  if (cost > cache.byte_budget_ || state.bytes > cache.byte_budget_ - cost) return decoded;
  state.bytes += cost;
  state.clusters.emplace(cluster_offset, decoded);
  return decoded;
}

CollisionResult<void> decode_leaf_triangles(const std::vector<DecodedCluster>& clusters,
                                            const std::vector<std::vector<ClusterUnit>>& units,
                                            const ClusteredMeshHeader& header,
                                            std::uint32_t reference, std::uint32_t count,
                                            unsigned width, std::vector<MeshTriangle>& out) {
  const auto [first_cluster, unit_offset] = split_unit_reference(reference, width);
  const std::size_t cluster_count = std::min(clusters.size(), units.size());
  std::size_t g = first_cluster;
  if (g >= cluster_count) return base::Err(E{E::EncodedClusterOutsideMesh{g, cluster_count}});
  const auto& first_units = units[g];
  const auto found = std::lower_bound(
      first_units.begin(), first_units.end(), std::size_t{unit_offset},
      [](const ClusterUnit& unit, std::size_t offset) { return unit.offset < offset; });
  if (found == first_units.end() || found->offset != unit_offset) {
    return base::Err(E{E::EncodedUnitOffsetNotFound{g, unit_offset}});
  }
  std::size_t t = static_cast<std::size_t>(found - first_units.begin());
  for (std::uint32_t n = 0; n < count; ++n) {
    if (g >= cluster_count) return base::Err(E{E::EncodedClusterOutsideMesh{g, cluster_count}});
    if (t >= units[g].size()) {
      return base::Err(E{E::EncodedUnitRangeOutsideCluster{g, t, t + 1, units[g].size()}});
    }
    const ClusterUnit& unit = units[g][t];
    const DecodedCluster& cluster = clusters[g];
    bool missing = false;
    for_each_unit_triangle(unit, [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
      if (missing) return;
      const std::size_t vertex_count =
          std::min<std::size_t>(cluster.vertex_count, cluster.vertices.size());
      if (a >= vertex_count || b >= vertex_count || c >= vertex_count) {
        missing = true;
        return;
      }
      const float g_scale = header.vertex_compression_granularity;
      out.push_back(MeshTriangle{static_cast<std::uint32_t>(g),
                                 unit.offset,
                                 {decode_vertex_position(cluster.vertices[a], g_scale),
                                  decode_vertex_position(cluster.vertices[b], g_scale),
                                  decode_vertex_position(cluster.vertices[c], g_scale)},
                                 unit.group_id,
                                 unit.surface_id});
    });
    if (missing) return base::Err(E{E::VertexIndexOutsideCluster{g}});
    if (t + 1 < units[g].size()) {
      ++t;
    } else {
      ++g;
      t = 0;
    }
  }
  return base::Ok{};
}

CollisionResult<void> decoded_mesh_leaves_triangles_into(const DecodedClusteredMesh& mesh,
                                                         std::span<const LeafUnits> leaves,
                                                         std::vector<MeshTriangle>& out) {
  out.clear();
  const unsigned width = unit_reference_width(mesh.header.maximum_cluster_count);
  // The leaves of a tree share out the mesh's units; more units than the mesh
  // holds means leaves that overlap, which could ask for unbounded output.
  std::size_t total_units = 0;
  for (const auto& units : mesh.units) total_units += units.size();
  std::size_t taken = 0;
  for (const auto& leaf : leaves) {
    // A single run past the last unit fails inside decode_leaf_triangles.
    if (taken > 0 && taken + leaf.count > total_units) {
      const auto [cluster, offset] = split_unit_reference(leaf.reference, width);
      return base::Err(CollisionObjectError{CollisionObjectError::EncodedUnitRangeOutsideCluster{
          cluster, offset, std::uint64_t{offset} + leaf.count, total_units}});
    }
    TARVO2_TRY(decode_leaf_triangles(mesh.clusters, mesh.units, mesh.header, leaf.reference,
                                     leaf.count, width, out));
    taken += leaf.count;
  }
  return base::Ok{};
}

CollisionResult<std::vector<MeshTriangle>> decoded_mesh_leaves_triangles(
    const DecodedClusteredMesh& mesh, const std::vector<LeafUnits>& leaves) {
  std::vector<MeshTriangle> out;
  TARVO2_TRY(decoded_mesh_leaves_triangles_into(mesh, leaves, out));
  return out;
}

CollisionResult<std::vector<MeshTriangle>> decode_leaves_triangles(
    const ClusteredMeshHeader& header, Bytes bytes, const std::vector<LeafUnits>& leaves) {
  const auto mesh = TARVO2_TRY(decode_clustered_mesh(header, bytes));
  return decoded_mesh_leaves_triangles(mesh, leaves);
}

}  // namespace tarvo2::formats::collision
